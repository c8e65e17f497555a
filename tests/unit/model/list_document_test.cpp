#include "model/list_document.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "core/language/message_table.h"
#include "core/settings/user_store.h"
#include "model/exchange_format.h"
#include "model/list_file.h"
#include "platform/file_util.h"
#include "support/recording_prompter.h"
#include "support/temp_dir.h"

namespace kov {
namespace {

class ListDocumentTest : public ::testing::Test {
protected:
    ListDocumentTest() {
        env.programFolder = dir.path() + "/";
        env.programDrive = "/";
        env.recent = &recent;
        settings.newUrl.LocalDir = "{LISTFOLDER}";
    }

    ListDocument& Doc() {
        if (!doc) doc = std::make_unique<ListDocument>(settings, env, prompter);
        return *doc;
    }
    std::string Home(const std::string& name) const { return dir.path() + "/" + name; }
    void AddLists(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            settings.lists.push_back(
                {n, "{APPFOLDER}" + std::string(n) + ".ini", Home(std::string(n) + "/")});
        }
    }
    std::vector<UrlItem> FileItems(const std::string& name) {
        return ReadListFile(Home(name), 1, prompter).items;
    }
    const UrlItem& Item(std::size_t i) { return Doc().Rows().At(i).item; }

    test::TempDir dir;
    test::RecordingPrompter prompter;
    AppSettings settings;
    RecentPaths recent;
    DocumentEnvironment env;
    std::unique_ptr<ListDocument> doc;
};

// A list file that cannot be read is not an empty list: nothing may be saved over it.
TEST_F(ListDocumentTest, AnUnreadableListIsReportedAndNeverOverwritten) {
    AddLists({"A"});
    ASSERT_TRUE(CreateFolders(Home("A.ini")));
    Doc().LoadCatalogue();
    EXPECT_EQ(Doc().LastError(), Home("A.ini") + ": Is a directory");
    EXPECT_EQ(prompter.informed, std::vector<std::string>{Doc().LastError()});
    Doc().AddUrl("http://example.com/");
    EXPECT_EQ(Doc().SaveList(true, false), 1);
    EXPECT_EQ(prompter.informed.back(), "Error saving INI file ! " + Home("A.ini") +
                                            ": Is a directory when the list was opened");
    EXPECT_TRUE(Doc().Rows().Modified());
    EXPECT_TRUE(FolderExists(Home("A.ini")));

    // Readable again later, the file is still not replaced by rows that lack its items.
    ASSERT_EQ(rmdir(Home("A.ini").c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(Home("A.ini"), "[item 1]\nUrl=http://kept/\n"));
    EXPECT_EQ(Doc().SaveList(true, false), 1);
    EXPECT_EQ(*ReadFile(Home("A.ini")), "[item 1]\nUrl=http://kept/\n");
    EXPECT_EQ(Doc().LoadList(0), 1u);  // opened again, it can be saved again
    EXPECT_EQ(Doc().SaveList(true, false), 0);
}

TEST_F(ListDocumentTest, CurrentIndexIsCorrectedAndItsListOpened) {
    AddLists({"A", "B", "C"});
    ASSERT_TRUE(WriteFileAtomic(Home("C.ini"), "[item 1]\nUrl=http://c/\nID=x\n"));
    settings.CurLstNum = 7;
    Doc().LoadCatalogue();
    EXPECT_EQ(settings.CurLstNum, 2);
    ASSERT_EQ(Doc().Rows().Count(), 1u);
    EXPECT_EQ(Item(0).Url, "http://c/");
    EXPECT_FALSE(settings.changed);
}

TEST_F(ListDocumentTest, SwitchSavesOrDiscardsTheModifiedList) {
    AddLists({"A", "B"});
    Doc().LoadCatalogue();
    Doc().AddUrl("http://example.com/a.html");
    EXPECT_EQ(Doc().SwitchList(1, false), ListDocument::SwitchResult::Switched);
    EXPECT_EQ(FileItems("A.ini").size(), 1u);
    EXPECT_EQ(settings.CurLstNum, 1);

    Doc().AddUrl("http://example.com/b.html");
    EXPECT_EQ(Doc().SwitchList(0, true), ListDocument::SwitchResult::Switched);  // Shift held
    EXPECT_FALSE(FileExists(Home("B.ini")));
    EXPECT_EQ(Doc().Rows().Count(), 1u);
    EXPECT_EQ(Doc().SwitchList(0, false), ListDocument::SwitchResult::Ignored);
    EXPECT_EQ(Doc().SwitchList(9, false), ListDocument::SwitchResult::Ignored);
}

TEST_F(ListDocumentTest, ASwitchStopsWhenTheModifiedListCannotBeSaved) {
    AddLists({"A", "B"});
    Doc().LoadCatalogue();
    Doc().AddUrl("http://example.com/a.html");
    ASSERT_TRUE(CreateFolders(Home("A.ini")));  // the file can no longer be written
    EXPECT_EQ(Doc().SwitchList(1, false), ListDocument::SwitchResult::Failed);
    EXPECT_EQ(settings.CurLstNum, 0);
    EXPECT_EQ(Doc().Rows().Count(), 1u);
    EXPECT_TRUE(Doc().Rows().Modified());
}

TEST_F(ListDocumentTest, DeleteKeepsTheLastListAndDropsItsTasks) {
    AddLists({"A", "B", "C"});
    settings.schedule.tasks.push_back({"t1", "B", "07:00", "00:00", 1, 1, 0});
    settings.schedule.tasks.push_back({"t2", "A", "08:00", "00:00", 1, 1, 0});
    settings.CurLstNum = 2;
    int scheduleChanges = 0;
    Doc().SetScheduleHook([&] { ++scheduleChanges; });
    Doc().LoadCatalogue();
    EXPECT_EQ(Doc().DeleteLists({0, 1, 2}), 2u);
    ASSERT_EQ(settings.lists.size(), 1u);
    EXPECT_EQ(settings.lists[0].Name, "A");
    EXPECT_EQ(settings.CurLstNum, 0);
    ASSERT_EQ(settings.schedule.tasks.size(), 1u);
    EXPECT_EQ(settings.schedule.tasks[0].ListName, "A");
    EXPECT_EQ(scheduleChanges, 1);
    EXPECT_TRUE(settings.changed);
}

TEST_F(ListDocumentTest, DeletingDuringASessionKeepsTheCurrentListAndItsRows) {
    AddLists({"A", "B", "C"});
    settings.CurLstNum = 1;
    Doc().LoadCatalogue();
    Doc().AddUrl("http://example.com/unsaved");
    Doc().SetSessionRunning([] { return true; });
    EXPECT_EQ(Doc().DeleteLists({0, 1}), 1u);
    EXPECT_EQ(settings.lists[0].Name, "B");
    EXPECT_EQ(settings.CurLstNum, 0);
    EXPECT_EQ(Doc().Rows().Count(), 1u);  // only moved: the unsaved row is still there
    EXPECT_TRUE(Doc().Rows().Modified());
}

TEST_F(ListDocumentTest, PropertiesProposeFilesAndRenameTasks) {
    const ListRecord news = ListDocument::ProposeNewList("News");
    EXPECT_EQ(news.FileName, "{APPFOLDER}News.ini");
    EXPECT_EQ(news.SaveFolder, "{APPFOLDER}Downloads/News/");
    const ListRecord unnamed = ListDocument::ProposeNewList("");
    EXPECT_EQ(unnamed.FileName, "{APPFOLDER}NewList.ini");
    EXPECT_EQ(unnamed.SaveFolder, "{APPFOLDER}Downloads/");

    AddLists({"A"});
    settings.schedule.tasks.push_back({"t", "A", "07:00", "00:00", 1, 1, 0});
    Doc().LoadCatalogue();
    EXPECT_FALSE(Doc().ApplyListProperties(std::nullopt, {"", "x.ini", ""}));
    EXPECT_TRUE(Doc().ApplyListProperties(std::nullopt, news));
    EXPECT_EQ(Doc().ListFilePath(1), Home("News.ini"));
    EXPECT_TRUE(Doc().ApplyListProperties(0, {"Renamed", "{APPFOLDER}A.ini", ""}));
    EXPECT_EQ(settings.schedule.tasks[0].ListName, "Renamed");
}

// Pointing the open list at another file neither loses its unsaved rows nor writes them
// over a list that file already holds.
TEST_F(ListDocumentTest, TheOpenListMovedToAnotherFileKeepsBothLists) {
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists);
        settings.lists.clear();
        doc.reset();
        AddLists({"A"});
        ASSERT_TRUE(WriteFileAtomic(Home("A.ini"), "[item 1]\nUrl=http://a/\nID=a\n"));
        std::remove(Home("B.ini").c_str());
        if (targetExists) {
            ASSERT_TRUE(WriteFileAtomic(Home("B.ini"), "[item 1]\nUrl=http://b/\nID=b\n"));
        }
        Doc().LoadCatalogue();
        Doc().AddUrl("http://new/");
        ASSERT_TRUE(Doc().ApplyListProperties(0, {"A", "{APPFOLDER}B.ini", ""}));
        EXPECT_EQ(FileItems("A.ini").size(), 2u);  // the unsaved row went to the old file
        ASSERT_EQ(Doc().SaveList(true, false), 0);
        const std::vector<UrlItem> b = FileItems("B.ini");
        ASSERT_EQ(b.size(), targetExists ? 1u : 2u);
        EXPECT_EQ(b.front().Url, targetExists ? "http://b/" : "http://a/");
    }
}

TEST_F(ListDocumentTest, DefaultAndCurrentFolders) {
    AddLists({"A"});
    Doc().LoadCatalogue();
    EXPECT_EQ(Doc().DefaultFolder(), Home("A/"));
    settings.lists[0].SaveFolder.clear();
    settings.newUrl.LocalDir = "{MRU}sub/";
    EXPECT_EQ(Doc().DefaultFolder(), "{MRU}sub/");  // no recent path yet
    recent.Use("/srv/last/");
    EXPECT_EQ(Doc().DefaultFolder(), "/srv/last/sub/");
    settings.newUrl.LocalDir.clear();
    EXPECT_EQ(Doc().DefaultFolder(), Home("Download/"));
    EXPECT_EQ(Doc().CurrentFolder(), Home("Download/"));
}

TEST_F(ListDocumentTest, ImportMovesItemsIntoTheDefaultFolder) {
    AddLists({"A"});
    Doc().LoadCatalogue();
    ASSERT_TRUE(WriteFileAtomic(Home("old.ini"),
                                "[item 1]\nUrl=http://x/1\nDest=D:\\Old\\News\nID=1\n"
                                "[item 2]\nUrl=http://x/2\nDest=/old/folder/\n"));
    EXPECT_EQ(Doc().ImportList(Home("old.ini")), std::optional<std::size_t>(2));
    EXPECT_EQ(Item(0).Dest, Home("A/News"));
    EXPECT_EQ(Item(1).Dest, Home("A/"));
    EXPECT_FALSE(Item(1).ID.empty());
    EXPECT_TRUE(Doc().Rows().Modified());

    // A file named for an import must exist and be readable.
    EXPECT_FALSE(Doc().ImportList(Home("missing.ini")));
    EXPECT_EQ(Doc().LastError(), Home("missing.ini") + ": No such file or directory");
    EXPECT_FALSE(Doc().ImportList(dir.path()));
    EXPECT_EQ(prompter.informed.back(), dir.path() + ": Is a directory");
    EXPECT_EQ(Doc().Rows().Count(), 2u);
}

TEST_F(ListDocumentTest, NewItemsFromBareUrls) {
    AddLists({"A"});
    Doc().LoadCatalogue();
    settings.newUrl.Name.clear();
    Doc().AddUrl("ftp://me:p%40ss@files.example.com:2121/pub/a.zip");
    EXPECT_EQ(Item(0).Url, "ftp://files.example.com:2121/pub/a.zip");
    EXPECT_EQ(Item(0).UserName, "me");
    EXPECT_EQ(Item(0).UserPsw, "p@ss");
    EXPECT_EQ(Item(0).Name, "example.com");
    EXPECT_EQ(Item(0).ConType, 5);
    EXPECT_EQ(Item(0).Referer, "");  // only for web addresses
    EXPECT_EQ(Item(0).Dest, Home("A/"));
    EXPECT_EQ(Item(0).EnableReplace, 1);

    Doc().AddUrl("ftp://ftp.example.com:21/x");
    EXPECT_EQ(Item(1).Url, "ftp://ftp.example.com/x");
    Doc().AddUrl("http://news.example.com/");
    EXPECT_EQ(Item(2).ConType, 1);
    EXPECT_EQ(Item(2).Referer, "http://news.example.com");
    Doc().AddUrl("https://secure.example.com:443/a%20b.jpg");
    EXPECT_EQ(Item(3).Url, "https://secure.example.com/a%20b.jpg");
    EXPECT_EQ(Item(3).ConType, 2);
    EXPECT_EQ(Item(3).Referer, "https://secure.example.com");
    settings.EnableHttps = 0;
    Doc().AddUrl("https://secure.example.com:443/x");
    EXPECT_EQ(Item(4).Url, "https://secure.example.com:443/x");
    EXPECT_EQ(Item(4).Referer, "");
    EXPECT_NE(Item(0).ID, Item(1).ID);

    // A local file has no site: it is named after the file, so log lines do not read "[]".
    settings.newUrl.Name = "{SITE}";
    Doc().AddUrl("file:///srv/data/report.txt");
    EXPECT_EQ(Item(5).Name, "report.txt");
    Doc().AddUrl("file:///srv/docs/");
    EXPECT_EQ(Item(6).Name, "docs");
}

TEST_F(ListDocumentTest, ParsedSeriesTakeTheDefaults) {
    AddLists({"A"});
    Doc().LoadCatalogue();
    settings.newUrl.ParseUrl = 1;
    settings.newUrl.StopNumber = 5;
    settings.newUrl.Tolerance = 2;
    Doc().AddUrl("http://pics.example.com/pic0042.jpg");
    EXPECT_EQ(Item(0).Url, "http://pics.example.com/pic%4u.jpg");
    EXPECT_EQ(Item(0).NumBased, 1);
    EXPECT_EQ(Item(0).CurrentNum, 42);
    EXPECT_EQ(Item(0).StopNumber, 47);
    EXPECT_EQ(Item(0).Tolerance, 2);

    // A number near the top of the range plus the default does not wrap around.
    settings.newUrl.StopNumber = 2147483647 - 1;
    Doc().AddUrl("http://pics.example.com/pic9999.jpg");
    EXPECT_EQ(Item(1).CurrentNum, 9999);
    EXPECT_EQ(Item(1).StopNumber, 2147483646);
}

TEST_F(ListDocumentTest, TextAndBlockDrops) {
    AddLists({"A", "B"});
    Doc().LoadCatalogue();
    Doc().DropTextOnUrlList("http://example.com/\r\nlong/\npath.html\n");
    ASSERT_EQ(Doc().Rows().Count(), 1u);
    EXPECT_EQ(Item(0).Url, "http://example.com/long/path.html");

    Doc().DropTextOnListsPane("http://example.com/other", 1);  // another list: into its file
    ASSERT_EQ(FileItems("B.ini").size(), 1u);
    EXPECT_EQ(FileItems("B.ini")[0].Url, "http://example.com/other");

    std::ostringstream block;
    UrlItem a = FreshItem();
    a.Name = "moved";
    a.Url = "http://example.com/moved";
    WriteBlock(block, {a, a}, kExchangeModeFull);
    const RowId dragged = Doc().Rows().At(0).id;
    EXPECT_TRUE(Doc().DropBlockOnListsPane(block.str(), 1, true, {dragged}));
    EXPECT_EQ(FileItems("B.ini").size(), 3u);
    EXPECT_EQ(Doc().Rows().Count(), 0u);  // Shift made it a move

    Doc().DropBlockOnUrlList(block.str());
    EXPECT_EQ(prompter.informed.back(), "Debug msg: Here is dropped data in INTERNAL format");
    EXPECT_EQ(Doc().Rows().Count(), 0u);

    // A drop into a list file that cannot be written says which file and why.
    ASSERT_EQ(std::rename(Home("B.ini").c_str(), Home("B.old").c_str()), 0);
    ASSERT_TRUE(CreateFolders(Home("B.ini")));
    Doc().DropTextOnListsPane("http://example.com/lost", 1);
    EXPECT_EQ(prompter.informed.back(),
              "Drop error: Error writing to INI file !!! " + Home("B.ini") + ": Is a directory");
    EXPECT_FALSE(Doc().DropBlockOnListsPane(block.str(), 1, true, {}));
    EXPECT_EQ(prompter.informed.back(),
              "Copy/move URL: Error writing to INI file !!! " + Home("B.ini") + ": Is a directory");
}

TEST_F(ListDocumentTest, DroppedFilesRegisterListsOnceOrBecomeItemsOrImports) {
    AddLists({"A"});
    Doc().LoadCatalogue();
    Doc().DropFilesOnListsPane({Home("A.ini"), "/data/lists/News.INI"}, 0);
    EXPECT_EQ(prompter.informed, std::vector<std::string>{"File is already in list !"});
    ASSERT_EQ(settings.lists.size(), 2u);
    EXPECT_EQ(settings.lists[1].Name, "News");
    EXPECT_EQ(settings.lists[1].SaveFolder, "/data/lists/News/");

    ASSERT_TRUE(WriteFileAtomic(Home("more.ini"), "[item 1]\nUrl=http://x/1\n"));
    Doc().DropFilesOnUrlList({"/srv/file.txt", Home("more.ini")});
    ASSERT_EQ(Doc().Rows().Count(), 2u);
    EXPECT_EQ(Item(0).Url, "file:///srv/file.txt");
    EXPECT_EQ(Item(1).Url, "http://x/1");
}

TEST_F(ListDocumentTest, ASaveFailureNamesTheFileAndTheCause) {
    settings.lists.push_back({"Bad", "/proc/kov-cannot-write/list.ini", ""});
    Doc().LoadCatalogue();
    Doc().AddUrl("http://example.com/");
    EXPECT_EQ(Doc().SaveList(true, false), 1);
    EXPECT_EQ(prompter.informed.back(),
              "Error saving INI file ! /proc/kov-cannot-write/list.ini: No such file or directory");
    EXPECT_TRUE(Doc().Rows().Modified());
    EXPECT_EQ(Doc().SaveList(false, true), 0);  // Shift: changes dropped, nothing written
    EXPECT_FALSE(Doc().Rows().Modified());
}

}  // namespace
}  // namespace kov
