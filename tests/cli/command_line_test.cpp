// The tarvo-capture binary end to end against the dev backend: each run is a real child process
// over the test's private preferences and plain-file secret store.

#include "support/account_sandbox.hpp"
#include "support/backend_client.hpp"
#include "support/child_process.hpp"
#include "support/dev_backend_environment.hpp"

#include <capturekit/delivery/shared_state.hpp>
#include <capturekit/model/raw_value.hpp>
#include <capturekit/platform/file_secret_store.hpp>
#include <capturekit/platform/text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace capturekit;
using tarvo::test::BackendClient;
using tarvo::test::ChildProcess;
using tarvo::test::DevBackendEnvironment;
using CommandResult = ChildProcess::Result;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

auto* const environment = DevBackendEnvironment::install();

constexpr std::string_view password = "correct horse";

// A backend address nothing listens on, as TARVO_API_BASE.
const std::string unreachable = "TARVO_API_BASE=http://127.0.0.1:1";

struct TarvoCapture : testing::Test {
    tarvo::test::AccountSandbox sandbox;
    BackendClient backend{DevBackendEnvironment::backend()};
    std::string email = BackendClient::uniqueEmail();
    std::string userID = backend.addUser(email, std::string(password)).value("id", "");

    // Runs the real binary over the test's private folders with a plain-file secret store;
    // `environment` ("NAME=value") is set last.
    static CommandResult run(const std::vector<std::string>& arguments,
                             const std::string& input = {},
                             std::vector<std::string> environment = {}) {
        environment.insert(environment.begin(), "TARVO_SECRET_STORE=file");
        return ChildProcess::start(TARVO_CAPTURE_EXECUTABLE, arguments, environment,
                                   ChildProcess::Errors::apart, input)
            .finish();
    }
    CommandResult signIn(const std::string& withPassword = std::string(password)) {
        return run({"signin", "--email", " \t" + email + "\t", "--password-stdin"},
                   withPassword + "\n");
    }
    Json entryBodies() {
        Json bodies = Json::array();
        for (const auto& entry : backend.entries(userID)) {
            bodies.push_back(entry.value("body", Json()));
        }
        return bodies;
    }
    void failNext(const std::string& path, Json fault) {
        fault["path"] = path;
        backend.addFault(fault);
    }
};

// The line a failed run ends its standard error with (log lines may come before it).
std::string lastLine(const std::string& text) {
    const auto body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    const auto start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}

} // namespace

TEST_F(TarvoCapture, EachCaptureActionSendsItsDestinationRungAndSourceType) {
    ASSERT_EQ(signIn().exitCode, 0);
    const auto expectSaved = [&](const std::vector<std::string>& arguments, const char* output,
                                 const std::string& input = {}) {
        const auto result = run(arguments, input);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, output);
    };
    expectSaved({"task", "buy", "milk"}, "Saved to docket.\n");
    expectSaved({"note", "-"}, "Saved to rapport.\n", "Sam likes  jazz\n");
    expectSaved({"reflect", "a", "quiet", "day"}, "Saved to diary.\n");
    expectSaved({"capture", "remind", "me", "to", "call", "mum"}, "Saved to docket.\n");

    // Each body as "content|destination|rung|source type|device".
    std::vector<std::string> sent;
    for (const Json& body : entryBodies()) {
        sent.push_back(body.value("content", "") + "|" + body.value("destination", "") + "|" +
                       body.value("route_rung", "") + "|" + body.value("source_type", "-") + "|" +
                       body.value("device", ""));
    }
    // Standard input keeps its inner spacing and loses only its final line break.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "buy milk|docket|explicit|-|Linux",
                        "Sam likes  jazz|rapport|explicit|voice_capture|Linux",
                        "a quiet day|bloom|explicit|voice_capture|Linux",
                        "remind me to call mum|docket|inferred|voice_capture|Linux"}));
}

TEST_F(TarvoCapture, CapturesWaitWhileTheBackendIsDownGoOnAFlushAndRefusedOnesAreNotKept) {
    ASSERT_EQ(signIn().exitCode, 0);

    const auto down = run({"task", "water", "the", "plants"}, "", {unreachable});
    EXPECT_EQ(down.exitCode, 0) << down.errors;
    EXPECT_THAT(down.output, StartsWith("Queued ("));
    failNext("/functions/v1/capture-ingest", {{"count", 3}, {"status", 503}});
    EXPECT_EQ(run({"capture", "a", "thought"}).output,
              "Queued (server 503) — it’ll send when it can.\n");
    EXPECT_TRUE(entryBodies().empty());

    const auto listed = run({"outbox", "list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_THAT(listed.output, HasSubstr("water the plants\tdocket\tjust now\t"));
    EXPECT_THAT(listed.output, HasSubstr("a thought\t"));
    EXPECT_THAT(listed.output, HasSubstr("2 waiting, oldest queued just now"));
    EXPECT_THAT(run({"status"}).output, HasSubstr("Outbox: 2 waiting"));

    const auto stillDown = run({"outbox", "flush"}, "", {unreachable});
    EXPECT_EQ(stillDown.exitCode, 1);
    EXPECT_THAT(stillDown.output, HasSubstr("2 waiting"));
    EXPECT_THAT(stillDown.output, HasSubstr("last error: "));

    const auto flushed = run({"outbox", "flush"});
    EXPECT_EQ(flushed.exitCode, 0) << flushed.errors;
    EXPECT_EQ(flushed.output, "Sent 2 captures that were waiting\nNothing waiting.\n");
    const Json bodies = entryBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].value("content", ""), "water the plants");

    // A refused capture fails and is not kept.
    failNext("/functions/v1/capture-ingest", {{"status", 422}});
    const auto refused = run({"task", "x"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "Couldn't save — error 422.\n");
    EXPECT_EQ(run({"outbox", "list"}).output, "Nothing waiting.\n");
}

TEST_F(TarvoCapture, SignInSetsTheComputerUpOnceAndReportsFailuresWithTheirTexts) {
    const auto wrong = signIn("not it");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(lastLine(wrong.errors), "Invalid login credentials");
    EXPECT_EQ(wrong.output, "");
    // The server's text reaches the terminal without the control sequences it would obey.
    failNext("/auth/v1/token",
             {{"status", 400}, {"body", {{"msg", "No\u001b]0;owned\u0007\u009b2J\u007f\nmore"}}}});
    EXPECT_EQ(lastLine(signIn().errors), "No\uFFFD]0;owned\uFFFD\uFFFD2J\uFFFD more");

    failNext("/rest/v1/ingest_devices", {{"status", 500}, {"body", "{\"message\":\"down\"}"}});
    const auto noDevice = signIn();
    EXPECT_EQ(noDevice.exitCode, 1);
    EXPECT_THAT(lastLine(noDevice.errors),
                StartsWith("Signed in, but couldn’t set this computer up for capture: "));
    const auto status = run({"status"}).output;
    EXPECT_THAT(status, HasSubstr("Signed in: " + email + "\n"));
    EXPECT_THAT(status, HasSubstr("Device token: none\n"));
    EXPECT_THAT(status, HasSubstr("Credentials: stored in a plain file"));
    EXPECT_THAT(status, testing::Not(HasSubstr("Warning")));
    std::filesystem::permissions(FileSecretStore::defaultPath(), std::filesystem::perms(0644));
    EXPECT_THAT(run({"status"}).output,
                HasSubstr("\nWarning: other users of this computer can reach the credentials in " +
                          FileSecretStore::defaultPath().string()));
    const auto waiting = run({"task", "--", "--wait", "for it"});
    EXPECT_EQ(waiting.exitCode, 0) << waiting.errors;
    EXPECT_THAT(waiting.output, StartsWith("Queued (1 "));

    const auto again = signIn();
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_THAT(again.output, HasSubstr("This computer is set up for capture."));
    EXPECT_THAT(again.output, HasSubstr("consent grant"));
    const auto registrations = backend.requests("/rest/v1/ingest_devices").size();

    ASSERT_EQ(entryBodies().size(), 1u); // what waited went once the computer was set up
    EXPECT_EQ(entryBodies()[0].value("content", ""), "--wait for it");

    // A stored token is kept on the next sign-in: no second registration.
    EXPECT_EQ(signIn().exitCode, 0);
    EXPECT_EQ(backend.requests("/rest/v1/ingest_devices").size(), registrations);
    const auto tokenStatus = run({"token", "status"}).output;
    EXPECT_THAT(tokenStatus, StartsWith("A device token is stored (token:"));
    EXPECT_THAT(tokenStatus, testing::Not(HasSubstr("vlt_")));
}

TEST_F(TarvoCapture, SignOutForgetsTokenAndConsentAndLaterCapturesWaitUntilSignIn) {
    ASSERT_EQ(signIn().exitCode, 0);
    EXPECT_EQ(run({"consent", "grant"}).output, "AI on captures: granted\n");

    EXPECT_EQ(run({"signout"}).exitCode, 0);
    EXPECT_EQ(run({"consent", "status"}).output, "AI on captures: not decided\n");
    const auto status = run({"status"}).output;
    EXPECT_THAT(status, HasSubstr("Signed in: no\n"));
    EXPECT_THAT(status, HasSubstr("Device token: none\n"));

    // A capture bound to a keyboard shortcut is never lost for want of a token: it waits.
    const auto capture = run({"capture", "hello"});
    EXPECT_EQ(capture.exitCode, 0);
    EXPECT_EQ(capture.output, "Queued (1 No capture token — add it in the tarvo app first.) — "
                              "it’ll send when it can.\n");
    EXPECT_THAT(lastLine(capture.errors), HasSubstr("sign in with `tarvo-capture signin"));
    EXPECT_TRUE(entryBodies().empty());
    EXPECT_EQ(signIn().exitCode, 0);
    ASSERT_EQ(entryBodies().size(), 1u);
    EXPECT_EQ(entryBodies()[0].value("content", ""), "hello");
}

TEST_F(TarvoCapture, ATokenSetByHandIsTrimmedAndUsedAndABlankOneIsRefused) {
    const auto account = backend.newAccount();
    userID = account.session.userID;
    EXPECT_EQ(run({"token", "set"}, "  \n").exitCode, 1);
    EXPECT_EQ(run({"token", "set"}, " " + account.deviceToken + "\n\n").exitCode, 0);
    EXPECT_EQ(run({"task", "by", "hand"}).exitCode, 0);
    EXPECT_EQ(entryBodies().size(), 1u);
}

TEST_F(TarvoCapture, OpenAndRecordLeaveThePendingSurface) {
    // No desktop session here, so no desktop app is started.
    const auto pendingAfter = [&](const std::vector<std::string>& arguments) {
        EXPECT_EQ(run(arguments, {}, {"DISPLAY=", "WAYLAND_DISPLAY="}).exitCode, 0);
        const auto surface = SharedState::consumePendingSurface();
        return surface ? std::string(rawValue(*surface)) : "none";
    };
    EXPECT_EQ(pendingAfter({"open", "--surface", "composer"}), "composer");
    EXPECT_EQ(pendingAfter({"open", "--surface=rapportShare"}), "rapportShare");
    EXPECT_EQ(pendingAfter({"open", "--surface", "teleport"}), "captureIntent");
    EXPECT_EQ(pendingAfter({"open"}), "captureIntent");
    EXPECT_EQ(pendingAfter({"record"}), "voiceCapture");
}

TEST_F(TarvoCapture, UsageErrorsExitTwoWithOneLineAndHelpExitsZero) {
    // clang-format off
    const std::vector<std::vector<std::string>> mistakes = {
        {}, {"fly"}, {"capture"}, {"task", " "}, {"open", "--surface"}, {"open", "extra"},
        {"outbox", "empty"}, {"consent", "maybe"}, {"signin"},
        {"signin", "--email", "a@b.c", "--bogus"}};
    // clang-format on
    for (const auto& arguments : mistakes) {
        const auto result = run(arguments);
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_THAT(result.errors, StartsWith("tarvo-capture: "));
        EXPECT_EQ(std::ranges::count(result.errors, '\n'), 1) << result.errors;
    }
    EXPECT_EQ(lastLine(run({"capture"}).errors),
              "tarvo-capture: capture: What do you want to capture? Give the text as words, or - "
              "to read standard input.");

    const auto help = run({"outbox", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, StartsWith("usage: tarvo-capture outbox list | flush [--force]\n"));
    // One line per command, saying what it does, in a terminal's width.
    const auto overview = run({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_THAT(overview.output,
                HasSubstr("\n  capture  Capture anything — tarvo sorts it for you.\n"));
    EXPECT_THAT(overview.output, HasSubstr("\n  outbox   List the captures waiting to be sent"));
    std::istringstream lines(overview.output);
    std::vector<std::string> commands;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(capturekit::text::characterCount(line), 80u) << line;
        if (line.starts_with("  ") && line.size() > 11 && line[2] != ' ') {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
            EXPECT_NE(line[11], ' ') << "no summary: " << line;
        }
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"capture", "note", "reflect", "task", "open",
                                                  "record", "signin", "signout", "token", "consent",
                                                  "status", "outbox"}));
}

TEST_F(TarvoCapture, VersionNamesTheReleaseAndTheBackendItTalksTo) {
    const auto version = run({"--version"}, "", {"TARVO_API_BASE=http://127.0.0.1:9"});
    EXPECT_EQ(version.exitCode, 0) << version.errors;
    EXPECT_EQ(version.output, "tarvo-capture " TARVO_VERSION "\nEnvironment: production\n"
                              "API base: http://127.0.0.1:9\nAPI key: built in\n");
    EXPECT_EQ(run({"--version", "now"}).exitCode, 2);
}

TEST_F(TarvoCapture, ConfigurationFaultsExitWithStatus78AndTheKeyFollowsTheBackend) {
    const auto expectFault = [&](const std::vector<std::string>& environment,
                                 std::string_view says) {
        const auto result = run({"status"}, "", environment);
        EXPECT_EQ(result.exitCode, 78) << result.errors;
        EXPECT_THAT(result.errors, HasSubstr(says));
    };
    expectFault({"TARVO_API_BASE=localhost:54321", "TARVO_API_KEY="},
                "TARVO_API_BASE is “localhost:54321”");
    expectFault({"TARVO_API_BASE=", "TARVO_API_KEY=a.b.c"},
                "TARVO_API_KEY is set without TARVO_API_BASE");
    expectFault({"TARVO_API_KEY=not a key"}, "TARVO_API_KEY is not an anonymous API key");

    // Another backend with its own key: reached with both variables, refused with the built-in key.
    const std::string key = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.b3duLXByb2plY3Q";
    tarvo::test::DevBackendProcess other({"--anon-key", key, "--demo"});
    const std::string otherBase = "TARVO_API_BASE=" + other.baseURL();
    const auto signInThere = [&](const std::string& withKey) {
        return run({"signin", "--email", "demo@tarvo.test", "--password-stdin"}, "tarvo-demo\n",
                   {otherBase, "TARVO_API_KEY=" + withKey});
    };
    EXPECT_EQ(signInThere("").exitCode, 1);
    EXPECT_EQ(signInThere(key).exitCode, 0);
    const auto status = run({"status"}, "", {otherBase, "TARVO_API_KEY=" + key}).output;
    EXPECT_THAT(status, HasSubstr("API base: " + other.baseURL() + "\n"));
    EXPECT_THAT(status, HasSubstr("API key: from TARVO_API_KEY\n"));
    EXPECT_THAT(run({"status"}).output, HasSubstr("API key: built in\n"));
}

TEST_F(TarvoCapture, ATokenThatCannotBeStoredSaysHowToKeepItInAFile) {
    const auto result =
        run({"token", "set"}, "vlt_token\n",
            {"TARVO_SECRET_STORE=keyring", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("Couldn't save the token to the keyring."));
    EXPECT_THAT(result.errors, HasSubstr("TARVO_SECRET_STORE=file"));
}
