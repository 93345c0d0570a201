/*
 * Checks how the updater builds its server addresses and how Tform1::GetServerFileSize probes a
 * file. The probe sends HEAD requests to a scripted server and follows redirects. It returns the
 * Content-Length of the final answer, -1 when that answer has none, or 0 after any failure. It
 * logs one error line exactly when it returns 0. Each probe must leave the form's HTTP client
 * disconnected, with redirect handling on and a 99000 ms read timeout. Closing the window cancels
 * a probe in progress.
 */
#include "updater/server_requests.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>

#include "tests/support/qt_test_env.h"
#include "tests/support/script_server.h"
#include "ui/tform1.h"

using testsupport::Answer;
using testsupport::Response;
using testsupport::ScriptServer;
using testsupport::TempFolder;

namespace {

// The error line a failed probe logs; the tests count its whole-line occurrences.
const char* const kSizeError = "读取服务器文件大小出错。";

// Splits the list box text on newlines and counts the lines equal to the given one, so a line
// logged twice counts 2 and a longer line that merely contains it counts 0.
int LogCount(const Tform1& form, const char* line) {
    return static_cast<int>(form.ListBox1->Text().split('\n').count(QString::fromUtf8(line)));
}

TEST(ServerAddresses, FeedFolderOnTheConfiguredServerAndListFilePerFeed) {
    // The server part comes from UPDATER_SERVER when the address is built; it is unset right after
    // so it does not reach later tests.
    setenv("UPDATER_SERVER", "upd.example:8080", 1);
    EXPECT_EQ(FeedFolderAddress(), "http://upd.example:8080/soft/zarado/");
    unsetenv("UPDATER_SERVER");
    EXPECT_EQ(ListFileName(Feed::Ok), "update_list_ok.txt");
    EXPECT_EQ(ListFileName(Feed::M), "update_list_m.txt");
}

// answers are served in queue order, while alwaysRedirect answers every request with a redirect
// instead; size and requests are the expected result and HEAD count.
struct ProbeCase {
    const char* name;
    std::vector<Answer> answers;
    bool alwaysRedirect;
    int32_t size;
    size_t requests;
};

TEST(GetServerFileSize, LengthOfTheFinalAnswerOrZeroWithALogLine) {
    // The first redirect carries Content-Length: 0, yet 5120 comes out, so only the final answer's
    // length counts. A missing header gives -1 without a log line, blanks around the number are
    // ignored, and a 404 gives 0 despite its header.
    const ProbeCase cases[] = {
        {"200 with a length", {Answer(Response("200 OK", "Content-Length: 5120\r\n"))}, false, 5120, 1},
        {"redirect, then a length",
         {Answer(Response("302 Found", "Location: /soft/zarado/b.exe\r\nContent-Length: 0\r\n")),
          Answer(Response("200 OK", "Content-Length: 5120\r\n"))},
         false,
         5120,
         2},
        {"no length", {Answer(Response("200 OK", ""))}, false, -1, 1},
        {"length with blanks", {Answer(Response("200 OK", "Content-Length:  1234 \r\n"))}, false, 1234, 1},
        {"404", {Answer(Response("404 Not Found", "Content-Length: 300\r\n"))}, false, 0, 1},
        {"redirects without end", {}, true, 0, 15},
        {"no answer", {Answer().Close()}, false, 0, 1},
    };
    for (const ProbeCase& c : cases) {
        TempFolder folder;
        Tform1 form(folder.path(), {"update"});
        ScriptServer server;
        for (const Answer& a : c.answers) server.Queue(a);
        if (c.alwaysRedirect)
            server.SetResponder([](const std::string&) {
                return Answer(Response("301 Moved", "Location: /soft/zarado/again\r\nContent-Length: 0\r\n"));
            });
        EXPECT_EQ(form.GetServerFileSize(server.Address("/soft/zarado/a.exe")), c.size) << c.name;
        EXPECT_EQ(server.Requests().size(), c.requests) << c.name;
        for (const std::string& head : server.Requests()) EXPECT_EQ(head.substr(0, 5), "HEAD ") << c.name;
        EXPECT_EQ(LogCount(form, kSizeError), c.size == 0 ? 1 : 0) << c.name;
        EXPECT_FALSE(form.IdHTTP1.Connected()) << c.name << ": disconnected after the probe";
        EXPECT_TRUE(form.IdHTTP1.HandleRedirects);
        EXPECT_EQ(form.IdHTTP1.ReadTimeout, 99000);
    }
}

// Nothing listens on the port, so the connection is refused; the probe must return 0 and log once
// rather than throw.
TEST(GetServerFileSize, RefusedConnectionGivesZero) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    const std::string address = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/soft/zarado/a.exe";
    EXPECT_EQ(form.GetServerFileSize(address), 0);
    EXPECT_EQ(LogCount(form, kSizeError), 1);
}

TEST(GetServerFileSize, ClosingTheWindowCancelsTheProbe) {
    TempFolder folder;
    Tform1 form(folder.path(), {"update"});
    ScriptServer server;
    // The answer is held back 30 s, far past the 5 s the test allows, so only cancellation can end
    // the probe in time.
    server.Queue(Answer().Pause(30000).Send(Response("200 OK", "Content-Length: 5\r\n")));
    // This fires while GetServerFileSize is still waiting, so the probe has to process Qt events
    // as it waits.
    QTimer::singleShot(300, &form, [&] { form.Close(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(form.GetServerFileSize(server.Address("/soft/zarado/a.exe")), 0);
    EXPECT_LT(clock.elapsed(), 5000) << "cancelled, not timed out";
    EXPECT_TRUE(form.State.Closing);
    EXPECT_EQ(LogCount(form, kSizeError), 1);
    EXPECT_TRUE(server.WaitForClientClose(0, 5000));
}

}  // namespace
