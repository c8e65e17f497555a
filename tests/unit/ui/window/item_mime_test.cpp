#include "ui/window/item_mime.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/settings/user_store.h"
#include "model/exchange_format.h"
#include "model/list_document.h"
#include "model/list_file.h"
#include "support/recording_prompter.h"
#include "support/temp_dir.h"

namespace kov {
namespace {

constexpr std::time_t kNow = 1700000000;

class ItemMimeTest : public ::testing::Test {
protected:
    ItemMimeTest() {
        env.programFolder = dir.path() + "/";
        env.programDrive = "/";
        env.recent = &recent;
        settings.newUrl.LocalDir = "{LISTFOLDER}";
        for (const char* name : {"A", "B"})
            settings.lists.push_back(
                {name, "{APPFOLDER}" + std::string(name) + ".ini", dir.path() + "/" + name + "/"});
        doc = std::make_unique<ListDocument>(settings, env, prompter);
        doc->LoadCatalogue();
    }
    std::vector<UrlItem> FileItems(const char* list) {
        return ReadListFile(dir.path() + "/" + list + ".ini", 1, prompter).items;
    }
    static std::vector<std::string> Urls(const std::vector<UrlItem>& items) {
        std::vector<std::string> urls;
        for (const UrlItem& item : items)
            urls.push_back(item.Url);
        return urls;
    }
    std::vector<std::string> RowUrls() const {
        std::vector<std::string> urls;
        for (std::size_t i = 0; i < doc->Rows().Count(); ++i)
            urls.push_back(doc->Rows().At(i).item.Url);
        return urls;
    }

    test::TempDir dir;
    test::RecordingPrompter prompter;
    AppSettings settings;
    RecentPaths recent;
    DocumentEnvironment env;
    std::unique_ptr<ListDocument> doc;
};

UrlItem Item(const std::string& name, const std::string& url) {
    UrlItem item = FreshItem();
    item.Name = name;
    item.Url = url;
    item.Dest = "/home/me/news/";
    item.Cmd = "gzip -9 {FILE}";
    item.Upload = 1;
    item.UploadServer = "ftp.example.net";
    return item;
}

std::string Block(const std::vector<UrlItem>& items) {
    std::ostringstream out;
    WriteBlock(out, items, kExchangeModeFull);
    return out.str();
}

QMimeData* Mime(const char* format, const QByteArray& data) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(format), data);
    return mime;
}

TEST_F(ItemMimeTest, OwnItemsRoundTripWithEverythingAndAlsoAsPlainText) {
    const std::vector<UrlItem> items = {Item("one", "http://example.com/1"),
                                        Item("two", "ftp://example.com/2")};
    std::unique_ptr<QMimeData> mime(ItemMime::Make(items));
    EXPECT_EQ(mime->text().toStdString(), Block(items));
    const ItemMime own(*mime);
    ASSERT_EQ(own.kind(), ItemMime::Kind::Items);
    EXPECT_EQ(Block(own.Items(*doc, kNow)), Block(items));  // commands and uploads kept

    // The same block arriving as text only came from outside the program.
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(mime->text());
    const std::vector<UrlItem> outside = ItemMime(*text).Items(*doc, kNow);
    ASSERT_EQ(outside.size(), 2u);
    for (const UrlItem& item : outside) {
        EXPECT_EQ(item.Cmd, "");
        EXPECT_EQ(item.Upload, 0);
        EXPECT_EQ(item.UploadServer, "");
        EXPECT_EQ(item.Dest, dir.path() + "/A/news/");
    }
}

TEST_F(ItemMimeTest, BrowserFileManagerAndGarbageInputs) {
    QByteArray huge(ItemMime::kMaxBytes + 1, 'x');
    QByteArray manyUrls;
    for (std::size_t i = 0; i <= ItemMime::kMaxUrls; ++i)
        manyUrls += "http://example.com/" + QByteArray::number(qulonglong(i)) + "\r\n";
    QByteArray manyItems = "<URLIST>\n";
    for (std::size_t i = 0; i <= ItemMime::kMaxUrls; ++i)
        manyItems += "</url>\n";
    struct Case {
        const char* what;
        const char* format;
        QByteArray data;
        ItemMime::Kind kind;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {"uri-list of a browser and a file manager",
         "text/uri-list",
         "http://example.com/a%20b.html\r\n# a comment\r\nfile:///tmp/my%20notes.txt\r\n"
         "ftp://me:secret@ftp.example.com:2121/pub/f.zip\r\n",
         ItemMime::Kind::Urls,
         {"http://example.com/a%20b.html", "file:///tmp/my notes.txt",
          "ftp://ftp.example.com:2121/pub/f.zip"}},
        {"a plain URL",
         "text/plain",
         "http://example.com/page.html\n",
         ItemMime::Kind::Text,
         {"http://example.com/page.html"}},
        {"a URL broken over lines",
         "text/plain",
         "http://example.com/\r\nlong.html",
         ItemMime::Kind::Text,
         {"http://example.com/long.html"}},
        {"blank text", "text/plain", " \r\n\t", ItemMime::Kind::Nothing, {}},
        {"an empty uri-list", "text/uri-list", "# nothing\r\n", ItemMime::Kind::Nothing, {}},
        {"an image", "image/png", "\x89PNG\r\n", ItemMime::Kind::Nothing, {}},
        {"an oversized text", "text/plain", huge, ItemMime::Kind::Refused, {}},
        {"an oversized block of ours", kItemsMimeType, huge, ItemMime::Kind::Refused, {}},
        {"too many addresses", "text/uri-list", manyUrls, ItemMime::Kind::Refused, {}},
        {"too many items of ours", kItemsMimeType, manyItems, ItemMime::Kind::Refused, {}},
        {"too many items in text", "text/plain", manyItems, ItemMime::Kind::Refused, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QMimeData> mime(Mime(c.format, c.data));
        const ItemMime offered(*mime);
        EXPECT_EQ(offered.kind(), c.kind);
        EXPECT_EQ(Urls(offered.Items(*doc, kNow)), c.urls);
        EXPECT_EQ(offered.Refused().empty(), c.kind != ItemMime::Kind::Refused);
        const std::size_t before = doc->Rows().Count();
        EXPECT_EQ(offered.DropOnUrlList(*doc, kNow), !c.urls.empty());
        EXPECT_EQ(doc->Rows().Count() - before, c.urls.size());
    }
    std::unique_ptr<QMimeData> ftp(Mime("text/uri-list", "ftp://me:secret@h.example.com/f\r\n"));
    const std::vector<UrlItem> items = ItemMime(*ftp).Items(*doc, kNow);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].UserName, "me");
    EXPECT_EQ(items[0].UserPsw, "secret");
    EXPECT_TRUE(ItemMime::CanAccept(*ftp));
    EXPECT_FALSE(ItemMime::CanAccept(*std::unique_ptr<QMimeData>(Mime("image/png", "x"))));
}

TEST_F(ItemMimeTest, DropsOnTheUrlListAndOnListsPaneRows) {
    std::unique_ptr<QMimeData> uris(Mime("text/uri-list",
                                         "http://example.com/x\r\n"
                                         "file:///srv/data/report.pdf\r\n"));
    EXPECT_TRUE(ItemMime(*uris).DropOnUrlList(*doc, kNow));
    EXPECT_EQ(RowUrls(),
              (std::vector<std::string>{"http://example.com/x", "file:///srv/data/report.pdf"}));

    // Our own items dropped on our own list view add nothing (the drag would copy onto itself);
    // pasted, they are added.
    std::unique_ptr<QMimeData> own(ItemMime::Make({Item("one", "http://example.com/1")}));
    EXPECT_FALSE(ItemMime(*own).DropOnUrlList(*doc, kNow));
    EXPECT_EQ(doc->Rows().Count(), 2u);
    std::unique_ptr<QMimeData> copied(ItemMime::Make(doc->Rows(), {doc->Rows().At(1).id, 999}));
    EXPECT_EQ(ItemMime(*copied).PasteInto(*doc, kNow), 1u);
    EXPECT_EQ(RowUrls().back(), "file:///srv/data/report.pdf");
    doc->Rows().Remove({doc->Rows().At(2).id});

    // Dragged onto another list with Shift: copied into its file, then gone from ours.
    const RowId dragged = doc->Rows().At(0).id;
    EXPECT_TRUE(ItemMime(*own).DropOnListsPane(*doc, 1, Qt::ShiftModifier, {dragged}, kNow));
    EXPECT_EQ(Urls(FileItems("B")), std::vector<std::string>{"http://example.com/1"});
    EXPECT_EQ(RowUrls(), std::vector<std::string>{"file:///srv/data/report.pdf"});

    // A block as text never moves our rows and lands in the target list's folder.
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(QString::fromStdString(Block({Item("outside", "http://example.com/o")})));
    EXPECT_TRUE(
        ItemMime(*text).DropOnListsPane(*doc, 1, Qt::ShiftModifier, {doc->Rows().At(0).id}, kNow));
    ASSERT_EQ(FileItems("B").size(), 2u);
    EXPECT_EQ(FileItems("B")[1].Dest, dir.path() + "/B/news/");
    EXPECT_EQ(FileItems("B")[1].Cmd, "");
    EXPECT_EQ(doc->Rows().Count(), 1u);

    // A list file from a file manager registers a list; other files become items of the row.
    std::unique_ptr<QMimeData> files(
        Mime("text/uri-list", "file:///data/lists/News.ini\r\nhttp://example.com/b\r\n"));
    EXPECT_TRUE(ItemMime(*files).DropOnListsPane(*doc, 1, {}, {}, kNow));
    ASSERT_EQ(settings.lists.size(), 3u);
    EXPECT_EQ(settings.lists[2].Name, "News");
    EXPECT_EQ(Urls(FileItems("B")).back(), "http://example.com/b");
    EXPECT_FALSE(ItemMime(*files).DropOnListsPane(*doc, 7, {}, {}, kNow));  // no such row
}

}  // namespace
}  // namespace kov
