// The connection to the group server, against a real PostgreSQL: values go in and come
// back as they were, transactions keep all or nothing, and every failure is told as
// its kind with the server's name.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "store/PgConnection.h"
#include "tests/common/CommandRun.h"
#include "tests/common/TempHome.h"
#include "tests/store/ServerSupport.h"

namespace {

namespace fs = std::filesystem;

using servertest::FreshDatabase;
using servertest::SharedServer;

template <class Error>
Error ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error was thrown";
    return Error(TServerFault::Refusal, "", "none");
}

EServerError ConnectError(const std::string& connection) {
    return ErrorOf<EServerError>([&] { TPgConnection c(connection); });
}

TEST(PgConnection, ValuesGoInAndComeBackAsTheyWere) {
    TPgConnection db(SharedServer().Connection(FreshDatabase()));
    db.Exec("CREATE TABLE t (n serial, v text)");
    const std::vector<std::string> texts = {"",
                                            "plain",
                                            "it's",
                                            "a\\b",
                                            "'; DROP TABLE t; --",
                                            "$1",
                                            "Zoë Ω 😀",
                                            std::string(5000, 'x')};
    for (const std::string& text : texts) db.Exec("INSERT INTO t (v) VALUES ($1)", {text});
    db.Exec("INSERT INTO t (v) VALUES ($1)", {std::nullopt});
    const TPgResult rows = db.Exec("SELECT v FROM t ORDER BY n");
    ASSERT_EQ(rows.Rows(), static_cast<int>(texts.size()) + 1);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rows.Text(static_cast<int>(i), 0), texts[i]);
    EXPECT_FALSE(rows.At(static_cast<int>(texts.size()), 0).has_value());
    EXPECT_THROW(rows.Text(static_cast<int>(texts.size()), 0), EServerRefusal);
    EXPECT_EQ(db.Exec("SELECT count(*) FROM t").Integer(0, 0), 9);

    // A text with a NUL would arrive cut short: refused, nothing stored.
    const auto nul = ErrorOf<EServerRefusal>(
        [&] { db.Exec("INSERT INTO t (v) VALUES ($1)", {std::string("ab\0cd", 5)}); });
    EXPECT_EQ(nul.SqlState(), "22021");
    EXPECT_EQ(db.Exec("SELECT count(*) FROM t").Integer(0, 0), 9);

    // Prepared, and the count of rows a change touched.
    db.Prepare("rename", "UPDATE t SET v = $2 WHERE v = $1");
    EXPECT_EQ(db.ExecPrepared("rename", {"it's", "its"}).Affected(), 1);
    EXPECT_EQ(db.ExecPrepared("rename", {"absent", "x"}).Affected(), 0);
    // One statement at a time: a second one in the same text is refused.
    EXPECT_THROW(db.Exec("SELECT 1; SELECT 2"), EServerRefusal);
}

TEST(PgConnection, ATransactionKeepsAllOrNothing) {
    TPgConnection db(SharedServer().Connection(FreshDatabase()));
    db.Exec("CREATE TABLE t (v text UNIQUE)");
    {
        TPgTransaction t(db);
        db.Exec("INSERT INTO t VALUES ('left')");
    }  // left without Commit
    EXPECT_EQ(db.Exec("SELECT count(*) FROM t").Integer(0, 0), 0);
    {
        TPgTransaction t(db, TPgTransaction::TIsolation::Serializable);
        db.Exec("INSERT INTO t VALUES ('kept')");
        t.Commit();
    }
    EXPECT_EQ(db.Exec("SELECT v FROM t").Text(0, 0), "kept");

    // A failed statement inside: the refusal carries the server's code, and a Commit
    // that follows says nothing was kept instead of passing for success.
    TPgTransaction t(db);
    db.Exec("INSERT INTO t VALUES ('first')");
    const auto duplicate =
        ErrorOf<EServerRefusal>([&] { db.Exec("INSERT INTO t VALUES ('kept')"); });
    EXPECT_EQ(duplicate.SqlState(), "23505");
    EXPECT_EQ(duplicate.Fault(), TServerFault::Refusal);
    EXPECT_NE(std::string(duplicate.what()).find(db.Server()), std::string::npos);
    const auto commit = ErrorOf<EServerRefusal>([&] { t.Commit(); });
    EXPECT_EQ(commit.SqlState(), "25P02");
    EXPECT_EQ(db.Exec("SELECT count(*) FROM t").Integer(0, 0), 1);
}

TEST(PgConnection, AConnectionLostMidOperationIsToldAndCanBeMadeAgain) {
    const std::string name = FreshDatabase();
    TPgConnection db(SharedServer().Connection(name));
    db.Exec("CREATE TABLE t (v text)");
    TPgConnection admin(SharedServer().Connection(name));
    const std::string pid = db.Exec("SELECT pg_backend_pid()").Text(0, 0);
    {
        TPgTransaction t(db);
        db.Exec("INSERT INTO t VALUES ('half')");
        admin.Exec("SELECT pg_terminate_backend($1::int)", {pid});
        const auto lost = ErrorOf<EServerLost>([&] { db.Exec("INSERT INTO t VALUES ('two')"); });
        EXPECT_EQ(lost.Fault(), TServerFault::Lost);
        EXPECT_NE(std::string(lost.what()).find("was lost"), std::string::npos) << lost.what();
        EXPECT_TRUE(db.Broken());
        // Every further use says the same, never a success.
        EXPECT_THROW(db.Exec("SELECT 1"), EServerLost);
    }
    db.Reconnect();
    EXPECT_EQ(db.Exec("SELECT count(*) FROM t").Integer(0, 0), 0);
}

TEST(PgConnection, TheServerStoppedMidTransaction) {
    // A server of its own: this one is stopped.
    TPgTestServer server;
    TPgConnection db(server.Connection());
    db.Exec("CREATE TABLE t (v text)");
    {
        TPgTransaction t(db);
        db.Exec("INSERT INTO t VALUES ('half')");
        server.Stop();
        EXPECT_THROW(db.Exec("INSERT INTO t VALUES ('two')"), EServerLost);
    }
    const auto down = ErrorOf<EServerUnreachable>([&] { db.Reconnect(); });
    EXPECT_EQ(down.Fault(), TServerFault::Refused) << down.what();
    server.Start();
    db.Reconnect();
    EXPECT_EQ(db.Exec("SELECT count(*) FROM t").Integer(0, 0), 0);
}

TEST(PgConnection, FailuresToConnectNameTheServerAndTheReason) {
    TempHome home;  // HOME's ~/.pgpass is the test's own
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.root().c_str(), 1);
    TPgTestServer& server = SharedServer();
    const std::string name = FreshDatabase();

    const auto noSocket = ConnectError("host=" + home.root().string() + " dbname=x user=y");
    EXPECT_EQ(noSocket.Fault(), TServerFault::Refused);
    EXPECT_EQ(std::string(noSocket.what()),
              "Cannot use the group server the local socket " + home.root().string() +
                  "/.s.PGSQL.5432, database x, user y: no server is listening at that socket; "
                  "is PostgreSQL running on this machine, and with that port?");

    // A loopback port where nothing listens.
    TPgTestServer other({.tcp = true});
    const std::string closed = other.TcpConnection();
    other.Stop();
    const auto refused = ConnectError(closed);
    EXPECT_EQ(refused.Fault(), TServerFault::Refused) << refused.what();
    EXPECT_NE(std::string(refused.what()).find("the connection was refused"), std::string::npos);
    EXPECT_NE(std::string(refused.what()).find("127.0.0.1 port " + std::to_string(other.Port())),
              std::string::npos);

    const auto unknown = ConnectError("host=depot-db.invalid dbname=haltguard user=lane1");
    EXPECT_EQ(unknown.Fault(), TServerFault::UnknownHost) << unknown.what();
    EXPECT_NE(std::string(unknown.what()).find("the host name depot-db.invalid is not known"),
              std::string::npos);

    server.CreatePasswordRole("lane_pw", "right");
    const auto noPassword = ConnectError(server.Connection(name, "lane_pw"));
    EXPECT_EQ(noPassword.Fault(), TServerFault::Authentication);
    EXPECT_NE(std::string(noPassword.what()).find("none is known here; put it in ~/.pgpass"),
              std::string::npos)
        << noPassword.what();
    {
        std::ofstream pgpass(home.root() / ".pgpass");
        pgpass << "*:*:*:lane_pw:wrong\n";
    }
    fs::permissions(home.root() / ".pgpass", fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& connection :
         {server.Connection(name, "lane_pw"), server.TcpConnection(name, "lane_pw")}) {
        const auto wrong = ConnectError(connection);
        EXPECT_EQ(wrong.Fault(), TServerFault::Authentication);
        EXPECT_NE(std::string(wrong.what())
                      .find("authentication failed: the password of user "
                            "lane_pw (database " +
                            name + ") is wrong"),
                  std::string::npos)
            << wrong.what();
    }
    {
        std::ofstream pgpass(home.root() / ".pgpass");
        pgpass << "*:*:*:lane_pw:right\n";
    }
    TPgConnection in(server.TcpConnection(name, "lane_pw"));
    EXPECT_EQ(in.Exec("SELECT current_user").Text(0, 0), "lane_pw");
    EXPECT_FALSE(in.Encrypted());  // the test server has no certificate

    const auto noDatabase = ConnectError(server.Connection("no_such_db"));
    EXPECT_EQ(noDatabase.Fault(), TServerFault::NoDatabase);
    EXPECT_NE(std::string(noDatabase.what()).find("it has no database no_such_db"),
              std::string::npos);
    const auto noRole = ConnectError(server.Connection(name, "nobody_here"));
    EXPECT_EQ(noRole.Fault(), TServerFault::Authentication);
    EXPECT_NE(std::string(noRole.what()).find("it has no role nobody_here"), std::string::npos);
    // sslmode as the client library defines it: "require" against a server without TLS.
    const auto tls = ConnectError(server.TcpConnection(name) + " sslmode=require");
    EXPECT_EQ(tls.Fault(), TServerFault::Unusable);
    EXPECT_NE(std::string(tls.what()).find("sslmode"), std::string::npos) << tls.what();
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(PgConnection, FailuresAreRecognisedWhateverTheUsersLanguage) {
    // German messages from the client library, as a German desktop would get them.
    TempHome home;
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    setenv("LANGUAGE", "de", 1);
    const auto refused = ConnectError("host=" + home.root().string() + " dbname=x user=y");
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(refused.Fault(), TServerFault::Refused) << refused.what();
}

TEST(PgConnection, TheEnvironmentAndTheServiceFileFillIn) {
    TempHome home;
    TPgTestServer& server = SharedServer();
    const std::string name = FreshDatabase();
    const std::string services = (home.root() / "pg_service.conf").string();
    {
        std::ofstream out(services);
        out << "[depot]\nhost=" << server.SocketDir() << "\nport=" << server.Port()
            << "\ndbname=" << name << "\nuser=" << TPgTestServer::kSuperuser << "\n";
    }
    setenv("PGSERVICEFILE", services.c_str(), 1);
    {
        TPgConnection viaService("service=depot");
        EXPECT_EQ(viaService.Exec("SELECT current_database()").Text(0, 0), name);
        EXPECT_NE(viaService.Server().find("database " + name), std::string::npos);
    }
    unsetenv("PGSERVICEFILE");
    setenv("PGHOST", server.SocketDir().c_str(), 1);
    setenv("PGPORT", std::to_string(server.Port()).c_str(), 1);
    setenv("PGUSER", TPgTestServer::kSuperuser, 1);
    {
        TPgConnection viaEnvironment("dbname=" + name);
        EXPECT_EQ(viaEnvironment.Exec("SELECT current_database()").Text(0, 0), name);
    }
    for (const char* v : {"PGHOST", "PGPORT", "PGUSER"}) unsetenv(v);
}

// Failures a test server cannot easily show, as the client library words them.
TEST(PgConnection, RarerFailuresAreToldByTheirKind) {
    const TPgTarget depot{"depot-db", "5432", "haltguard", "lane1"};
    const auto fault = [&](const std::string& message) {
        return ClassifyConnectFailure(message, false, depot).fault;
    };
    const std::string prefix =
        "connection to server at \"depot-db\" (10.0.0.5), port 5432 failed: ";
    EXPECT_EQ(fault(prefix + "timeout expired\n"), TServerFault::NoAnswer);
    EXPECT_EQ(fault(prefix + "No route to host\n\tIs the server running on that host and "
                             "accepting TCP/IP connections?\n"),
              TServerFault::NoAnswer);
    EXPECT_EQ(fault(prefix + "FATAL:  the database system is starting up\n"),
              TServerFault::Unusable);
    EXPECT_EQ(fault(prefix + "FATAL:  sorry, too many clients already\n"), TServerFault::Unusable);
    EXPECT_EQ(fault(prefix + "FATAL:  Peer authentication failed for user \"lane1\"\n"),
              TServerFault::Authentication);
    EXPECT_EQ(fault(prefix + "FATAL:  no pg_hba.conf entry for host \"10.0.0.9\", user "
                             "\"lane1\", database \"haltguard\", no encryption\n"),
              TServerFault::Authentication);
    // A refusal of the server after a failed TLS attempt names the refusal, not the TLS.
    EXPECT_EQ(fault(prefix + "SSL error: certificate verify failed\n" + prefix +
                    "FATAL:  password authentication failed for user \"lane1\"\n"),
              TServerFault::Authentication);
    // Unknown wording: the library's own words, on one line.
    const TFaultReason other = ClassifyConnectFailure("something new\n\tand more\n", false, depot);
    EXPECT_EQ(other.fault, TServerFault::Unusable);
    EXPECT_EQ(other.reason, "something new; and more");
    // A statement's failure: the server's code decides.
    EXPECT_EQ(ClassifyStatementFailure("23505", false), TServerFault::Refusal);
    EXPECT_EQ(ClassifyStatementFailure("57P01", false), TServerFault::Lost);
    EXPECT_EQ(ClassifyStatementFailure("08006", false), TServerFault::Lost);
    EXPECT_EQ(ClassifyStatementFailure("42P01", false), TServerFault::NoSchema);
    EXPECT_EQ(ClassifyStatementFailure("23505", true), TServerFault::Lost);
}

TEST(PgConnection, AConnectionStringIsCheckedBeforeUse) {
    EXPECT_EQ(ConnectionStringProblem("host=depot-db dbname=haltguard user=lane1"), "");
    EXPECT_EQ(ConnectionStringProblem("service=depot"), "");
    EXPECT_EQ(ConnectionStringProblem("postgresql://lane1@depot-db/haltguard?sslmode=require"), "");
    for (const char* withPassword :
         {"host=depot-db password=secret", "host=depot-db password = 'se cret'",
          "postgresql://lane1:secret@depot-db/haltguard",
          "postgresql://depot-db/haltguard?password=secret"}) {
        const std::string problem = ConnectionStringProblem(withPassword);
        EXPECT_TRUE(problem.starts_with("the connection string holds a password"))
            << withPassword << ": " << problem;
        EXPECT_NE(problem.find("~/.pgpass"), std::string::npos);
    }
    EXPECT_TRUE(
        ConnectionStringProblem("host=depot-db nonsense=1")
            .starts_with(
                "the connection string cannot be read: invalid connection option \"nonsense\""));
    EXPECT_TRUE(ConnectionStringProblem("host='unclosed")
                    .starts_with("the connection string cannot be read"));
    EXPECT_TRUE(ConnectionStringProblem("").starts_with("the connection string is empty"));
    EXPECT_TRUE(ConnectionStringProblem("host=a\ndbname=b")
                    .starts_with("the connection string holds a line break"));
}

TEST(PgConnection, TheSetupCommandIsQuotedForTheShell) {
    for (const std::string connection :
         {"host=depot-db dbname=haltguard", "host='it''s' dbname=\"$HOME\" `x` \\ ;", "a'b'c"}) {
        const std::string command = SetupCommandFor(connection);
        ASSERT_TRUE(command.starts_with("haltguard-ids-setup --server "));
        const std::string argument =
            command.substr(std::string("haltguard-ids-setup --server ").size());
        const TCommandRun echoed = RunCommand("printf '%s' " + argument);
        EXPECT_EQ(echoed.output, connection);
    }
}

}  // namespace
