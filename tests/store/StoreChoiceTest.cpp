// The choice of store in its small file: written whole and read back, never with a
// password, and a file that is not one of ours refused with the fix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "store/StoreChoice.h"
#include "tests/common/TempHome.h"

namespace {

namespace fs = std::filesystem;

std::string ReadError(const std::string& text) {
    try {
        ParseStoreChoice(text, "store.conf");
    } catch (const EStoreChoiceError& e) {
        return e.what();
    }
    return "";
}

TEST(StoreChoice, WrittenWholeReadBackAndRemoved) {
    TempHome home;
    EXPECT_EQ(StoreChoiceFile(),
              (home.config() / "Quillon" / "Haltguard IDs" / "store.conf").string());
    EXPECT_EQ(ReadStoreChoice(), TStoreChoice{});  // no file: the local files
    EXPECT_FALSE(RemoveStoreChoice());

    const std::string connection =
        "host=depot-db dbname='hal guard' user=lane1 sslmode=verify-full";
    WriteServerChoice(connection);
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, connection}));
    WriteServerChoice("service=depot");
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, "service=depot"}));
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(fs::path(StoreChoiceFile()).parent_path())) {
        EXPECT_EQ(e.path().filename(), "store.conf");
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    EXPECT_TRUE(RemoveStoreChoice());
    EXPECT_EQ(ReadStoreChoice(), TStoreChoice{});
}

TEST(StoreChoice, APasswordIsNeverWritten) {
    TempHome home;
    WriteServerChoice("host=depot-db");
    for (const char* withPassword :
         {"host=depot-db password=secret", "postgresql://lane1:secret@depot-db/haltguard"}) {
        try {
            WriteServerChoice(withPassword);
            ADD_FAILURE() << "written: " << withPassword;
        } catch (const EStoreChoiceError& e) {
            EXPECT_NE(std::string(e.what()).find("holds a password"), std::string::npos);
        }
    }
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, "host=depot-db"}));
    // Nor read, when a hand put one there.
    { std::ofstream(StoreChoiceFile()) << "server host=depot-db password=secret\n"; }
    EXPECT_THROW(ReadStoreChoice(), EStoreChoiceError);
}

TEST(StoreChoice, WhatTheFileMayHold) {
    EXPECT_EQ(ParseStoreChoice("", "f"), TStoreChoice{});
    EXPECT_EQ(ParseStoreChoice("# note\n\n  local  \r\n", "f"), TStoreChoice{});
    EXPECT_EQ(ParseStoreChoice("\xEF\xBB\xBF# saved by an editor with a mark\nlocal\n", "f"),
              TStoreChoice{});
    EXPECT_EQ(ParseStoreChoice("# x\n server \t host=a  dbname=b \r\n", "f"),
              (TStoreChoice{TStoreKind::Server, "host=a  dbname=b"}));
    EXPECT_EQ(ReadError("server host=a\nlocal\n"),
              "Cannot read the store choice store.conf: line 2 makes a second choice (the "
              "first is on line 1); fix it with haltguard-ids-setup --server '<connection>', or "
              "--local for the local files");
    EXPECT_NE(ReadError("servers host=a\n").find("line 1 is neither"), std::string::npos);
    EXPECT_NE(ReadError("server\n").find("line 1: the connection string is empty"),
              std::string::npos);
    EXPECT_NE(ReadError("server host=a bogus=1\n").find("cannot be read"), std::string::npos);
}

TEST(StoreChoice, OnlyAPlainFileOfOursIsRead) {
    TempHome home;
    const fs::path file = StoreChoiceFile();
    fs::create_directories(file.parent_path());
    // A FIFO would keep the program waiting at its start: refused at once.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(ReadStoreChoice(), EStoreChoiceError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_THROW(ReadStoreChoice(), EStoreChoiceError);
    EXPECT_THROW(WriteServerChoice("host=a"), EStoreChoiceError);
    fs::remove(file);
    { std::ofstream(file) << "# " << std::string(100000, 'x') << "\nlocal\n"; }
    EXPECT_THROW(ReadStoreChoice(), EStoreChoiceError);
    // A link to a plain file elsewhere (a choice kept by the administrator) is read.
    fs::remove(file);
    { std::ofstream(home.root() / "shared.conf") << "server service=depot\n"; }
    fs::create_symlink(home.root() / "shared.conf", file);
    EXPECT_EQ(ReadStoreChoice(), (TStoreChoice{TStoreKind::Server, "service=depot"}));
}

}  // namespace
