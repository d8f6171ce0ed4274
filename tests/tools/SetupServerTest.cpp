// haltguard-ids-setup --server and --local, run as built, against a real PostgreSQL:
// the choice is written only for a server that can be used, never with a password, and
// every refusal says why, with exit status 1 and nothing written. Then the first PC's
// groups moved onto the chosen server with the groups tool's backup and restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "store/LocalGroupRepository.h"
#include "store/PgGroupRepository.h"
#include "store/StoreChoice.h"
#include "tests/common/CommandRun.h"
#include "tests/common/PgTestServer.h"
#include "tests/common/TempHome.h"

namespace {

namespace fs = std::filesystem;

TPgTestServer& Server() {
    static TPgTestServer server;
    return server;
}

class SetupServerRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("HG_BUILD_DIR");
        if (!build) GTEST_SKIP() << "HG_BUILD_DIR is not set (run through ctest)";
        tool = fs::path(build) / "tools" / "haltguard-ids-setup";
        ASSERT_TRUE(fs::exists(tool)) << tool;
        // The setup tool's password file is the test's own.
        setenv("HOME", home.root().c_str(), 1);
    }
    TCommandRun Setup(const std::string& args) const {
        return RunCommand("'" + tool.string() + "' " + args);
    }
    static std::string Quoted(const std::string& s) {
        std::string q = "'";
        for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    TCommandRun ChooseServer(const std::string& connection) const {
        return Setup("--server " + Quoted(connection));
    }
    std::string FreshDatabase(const std::string& owner = TPgTestServer::kSuperuser) {
        static int made = 0;
        const std::string name = "setup_" + std::to_string(++made);
        Server().CreateDatabase(name, owner);
        return name;
    }
    void WritePgpass(const std::string& line) const {
        const fs::path file = home.root() / ".pgpass";
        { std::ofstream(file) << line << "\n"; }
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    bool ChoiceWritten() const { return fs::exists(fs::symlink_status(StoreChoiceFile())); }
    static bool Says(const TCommandRun& run, const std::string& part) {
        return run.output.find(part) != std::string::npos;
    }

    TempHome home;
    fs::path tool;
};

TEST_F(SetupServerRun, ChoosesAReachableServerAndMakesItsTablesOnce) {
    const std::string name = FreshDatabase();
    const std::string connection = Server().Connection(name);
    const TCommandRun first = ChooseServer(connection);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(Says(
        first, "Reached the group server the local socket " + Server().SocketDir() + "/.s.PGSQL."))
        << first.output;
    EXPECT_TRUE(Says(first,
                     "(not encrypted)\nCreated the tables for the groups there (version "
                     "1)\nChose this server for the groups: wrote " +
                         StoreChoiceFile() + "\n"))
        << first.output;
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, connection}));
    // The ports are made as ever; the local groups table is not, with a server chosen.
    EXPECT_TRUE(fs::is_directory(home.portsDir()));
    EXPECT_FALSE(fs::exists(home.groupsDir()));

    // Spaces around the string (a paste) are not kept.
    const TCommandRun again = ChooseServer("  " + connection + " ");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(Says(again, "The tables for the groups are there (version 1)")) << again.output;
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, connection}));
    // Without options, the chosen server is checked (and its tables upgraded when old).
    const TCommandRun plain = Setup("--quiet");
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.output, "");
    const TCommandRun told = Setup("");
    EXPECT_EQ(told.status, 0) << told.output;
    EXPECT_TRUE(Says(told, "The tables for the groups are there")) << told.output;
    EXPECT_EQ(Server().Sql("SELECT version FROM haltguard_ids.schema_version", name), "1\n");
}

TEST_F(SetupServerRun, LocalGoesBackToTheLocalFiles) {
    ASSERT_EQ(ChooseServer(Server().Connection(FreshDatabase())).status, 0);
    const TCommandRun back = Setup("--local");
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_TRUE(Says(back, "Back to the local files for the groups: removed " + StoreChoiceFile()))
        << back.output;
    EXPECT_FALSE(ChoiceWritten());
    EXPECT_TRUE(fs::exists(home.groupsDir() / "IDGroup.db"));
    EXPECT_EQ(ReadStoreChoice(), TStoreChoice{});
    const TCommandRun twice = Setup("--local");
    EXPECT_EQ(twice.status, 0);
    EXPECT_TRUE(Says(twice, "Everything already exists; nothing was changed")) << twice.output;
}

TEST_F(SetupServerRun, AServerThatCannotBeUsedIsToldAndNothingIsWritten) {
    const std::string name = FreshDatabase();
    Server().CreatePasswordRole("lane_setup", "right");
    Server().CreateRole("lane_nocreate");
    struct TCase {
        std::string connection;
        std::string told;
    };
    const std::vector<TCase> cases = {
        {"host=" + home.root().string() + " dbname=haltguard user=lane1",
         "no server is listening at that socket"},
        {"host=depot-db.invalid dbname=haltguard user=lane1",
         "the host name depot-db.invalid is not known here"},
        {Server().Connection(name, "lane_setup"), "none is known here; put it in ~/.pgpass"},
        {Server().Connection("no_such_db"), "it has no database no_such_db"},
        {Server().Connection(name, "lane_nocreate"),
         "has no tables for the groups, and user lane_nocreate may not create them"},
        {Server().Connection(name) + " password=right",
         "holds a password, which would be written where every user of this PC can read it; "
         "leave it out and put it in ~/.pgpass"},
        {"postgresql://lane_setup:right@localhost/" + name, "holds a password"},
        {"host=a bogus=1", "cannot be read: invalid connection option \"bogus\""},
    };
    for (const TCase& c : cases) {
        const TCommandRun refused = ChooseServer(c.connection);
        EXPECT_EQ(refused.status, 1) << c.connection << "\n" << refused.output;
        EXPECT_TRUE(refused.output.starts_with("haltguard-ids-setup: ")) << refused.output;
        EXPECT_TRUE(Says(refused, c.told)) << c.connection << "\n" << refused.output;
        EXPECT_FALSE(ChoiceWritten()) << c.connection;
        // Nothing else either: not the ports, not the local store.
        EXPECT_FALSE(fs::exists(home.portsDir())) << c.connection;
    }
    // The wrong password, then the right one, from the password file.
    WritePgpass("*:*:*:lane_setup:wrong");
    const TCommandRun wrong = ChooseServer(Server().Connection(name, "lane_setup"));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(Says(wrong, "authentication failed: the password of user lane_setup"))
        << wrong.output;
    EXPECT_FALSE(ChoiceWritten());
    WritePgpass("*:*:*:lane_setup:right");
    Server().Sql("GRANT CREATE ON DATABASE " + name + " TO lane_setup");
    const TCommandRun right = ChooseServer(Server().Connection(name, "lane_setup"));
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_TRUE(ChoiceWritten());
    // The choice file never holds the password.
    std::ifstream in(StoreChoiceFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("right"), std::string::npos) << text;
}

TEST_F(SetupServerRun, AChosenServerThatIsGoneIsToldNotReplacedByLocalFiles) {
    TPgTestServer gone;
    ASSERT_EQ(ChooseServer(gone.Connection()).status, 0);
    gone.Stop();
    const TCommandRun down = Setup("--quiet");
    EXPECT_EQ(down.status, 1);
    EXPECT_TRUE(Says(down, "no server is listening at that socket")) << down.output;
    EXPECT_FALSE(fs::exists(home.groupsDir()));
    // A choice file damaged by hand names itself and the fix.
    { std::ofstream(StoreChoiceFile()) << "server host=a\nserver host=b\n"; }
    const TCommandRun damaged = Setup("");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(Says(damaged, "Cannot read the store choice " + StoreChoiceFile() +
                                  ": line 2 makes a second choice"))
        << damaged.output;
}

TEST_F(SetupServerRun, FourSetupsAtOnceOnOneNewServer) {
    const std::string connection = Server().Connection(FreshDatabase());
    std::vector<std::future<TCommandRun>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return ChooseServer(connection); }));
    int created = 0;
    for (auto& run : runs) {
        const TCommandRun r = run.get();
        EXPECT_EQ(r.status, 0) << r.output;
        created += Says(r, "Created the tables") ? 1 : 0;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, connection}));
}

TEST_F(SetupServerRun, StoreOptionsAreOneAtATime) {
    for (const char* args : {"--server", "--server a --local", "--local --server a",
                             "--local --local", "--check-ports --local"}) {
        const TCommandRun r = Setup(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
        EXPECT_TRUE(Says(r, "usage: haltguard-ids-setup")) << args;
    }
    const TCommandRun help = Setup("--help");
    EXPECT_EQ(help.status, 0);
    const std::string file = StoreChoiceFile();
    for (const std::string& told : {std::string("--server CONNECTION"), std::string("--local  "),
                                    std::string("~/.pgpass"), file})
        EXPECT_TRUE(Says(help, told)) << told;
}

// IDs told apart by group and slot.
TGroupIDs IDsOf(const std::string& group) {
    TGroupIDs ids;
    for (int k = 0; k < kVehicleSlots; ++k) ids.Vehicle[k] = group + " V" + std::to_string(k);
    for (int k = 0; k < kTrailerSlots; ++k) ids.Trailer[k] = group + " T" + std::to_string(k);
    return ids;
}

TEST_F(SetupServerRun, TheFirstPCsGroupsMoveToTheServerWithBackupAndRestore) {
    const fs::path groupsTool = tool.parent_path() / "haltguard-ids-groups";
    if (!fs::exists(groupsTool)) GTEST_SKIP() << "no groups tool built";
    const auto groups = [&](const std::string& args) {
        return RunCommand("'" + groupsTool.string() + "' " + args);
    };
    ASSERT_EQ(Setup("--quiet").status, 0);  // the local store, as on a PC set up alone
    const std::vector<std::string> names{"Fleet B", "Depot 7", "Ä lane", "Fleet A"};
    {
        TLocalGroupRepository local({home.groupsDir().string(), home.idListDir().string()});
        local.Open();
        for (const std::string& name : names) local.Add({{name, IDsOf(name)}});
    }
    const std::string dir = (home.root() / "moved").string();
    const TCommandRun backup = groups("backup '" + dir + "'");
    ASSERT_EQ(backup.status, 0) << backup.output;

    const std::string connection = Server().Connection(FreshDatabase());
    ASSERT_EQ(ChooseServer(connection).status, 0);
    const TCommandRun restore = groups("restore '" + dir + "'");
    ASSERT_EQ(restore.status, 0) << restore.output;
    EXPECT_TRUE(Says(restore, "Restored 4 groups from " + dir + ": 4 added, 0 replaced"))
        << restore.output;
    EXPECT_EQ(groups("list").output, "Fleet B\nDepot 7\nÄ lane\nFleet A\n");
    TPgGroupRepository server(connection);
    server.Open();
    EXPECT_EQ(server.Names(), names);
    for (const std::string& name : names) {
        ASSERT_TRUE(server.Load(name));
        const TGroupIDs ids = server.LoadedGroup().IDs();
        EXPECT_EQ(ids.Vehicle, IDsOf(name).Vehicle) << name;
        EXPECT_EQ(ids.Trailer, IDsOf(name).Trailer) << name;
    }

    // One group gone from the server and another changed there: a restore that meets
    // names the server has is refused whole, the missing group not put back either.
    ASSERT_TRUE(server.Delete("Depot 7"));
    ASSERT_TRUE(server.Load("Fleet A"));
    server.LoadedGroup().StoreVehicleID(0, "CHANGED");
    const TCommandRun refused = groups("restore '" + dir + "'");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(Says(refused, "group \"Fleet A\" is in the store already; --replace overwrites it"))
        << refused.output;
    EXPECT_TRUE(Says(refused, dir + ": refused; nothing was restored")) << refused.output;
    server.Refresh();
    EXPECT_EQ(server.Names(), (std::vector<std::string>{"Fleet B", "Ä lane", "Fleet A"}));

    // With --replace: the missing one added, the others saved back as the backup has them.
    const TCommandRun replaced = groups("restore --replace '" + dir + "'");
    EXPECT_EQ(replaced.status, 0) << replaced.output;
    EXPECT_TRUE(Says(replaced, "1 added, 3 replaced")) << replaced.output;
    server.Refresh();
    EXPECT_EQ(server.Names(),
              (std::vector<std::string>{"Fleet B", "Ä lane", "Fleet A", "Depot 7"}));
    ASSERT_TRUE(server.Load("Fleet A"));
    EXPECT_EQ(server.LoadedGroup().IDs().Vehicle[0], "Fleet A V0");

    // A backup of the server is a local store again, every group whole.
    const std::string again = (home.root() / "again").string();
    const TCommandRun fromServer = groups("backup '" + again + "'");
    ASSERT_EQ(fromServer.status, 0) << fromServer.output;
    TLocalGroupRepository copy(StorePathsIn(again));
    copy.Open();
    EXPECT_EQ(copy.Names(), (std::vector<std::string>{"Fleet B", "Ä lane", "Fleet A", "Depot 7"}));
    ASSERT_TRUE(copy.Load("Depot 7"));
    EXPECT_EQ(copy.LoadedGroup().IDs().Trailer[31], "Depot 7 T31");
}

}  // namespace
