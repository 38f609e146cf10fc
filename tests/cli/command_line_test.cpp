// The tarvo-capture binary end to end against the dev backend: each run is a real child process
// over the test's private preferences and plain-file secret store.

#include "support/account_sandbox.hpp"
#include "support/backend_client.hpp"
#include "support/child_process.hpp"
#include "support/dev_backend_environment.hpp"

#include <capturekit/delivery/shared_state.hpp>
#include <capturekit/model/raw_value.hpp>
#include <capturekit/platform/file_secret_store.hpp>

#include <gtest/gtest.h>

using namespace capturekit;
using tarvo::test::BackendClient;
using tarvo::test::ChildProcess;
using tarvo::test::DevBackendEnvironment;
using CommandResult = ChildProcess::Result;

namespace {

auto* const environment = DevBackendEnvironment::install();

constexpr std::string_view password = "correct horse";

struct CommandOptions {
    std::string input;                  // standard input
    std::optional<std::string> apiBase; // replaces TARVO_API_BASE for this run
};

struct TarvoCapture : testing::Test {
    tarvo::test::AccountSandbox sandbox;
    BackendClient backend{DevBackendEnvironment::backend()};
    std::string email = BackendClient::uniqueEmail();
    std::string userID = backend.addUser(email, std::string(password)).value("id", "");

    // Runs the real binary over the test's private folders with a plain-file secret store;
    // `environment` ("NAME=value") is set last.
    static CommandResult run(const std::vector<std::string>& arguments,
                             const CommandOptions& options = {},
                             std::vector<std::string> environment = {}) {
        environment.insert(environment.begin(), "TARVO_SECRET_STORE=file");
        if (options.apiBase) {
            environment.insert(environment.begin() + 1, "TARVO_API_BASE=" + *options.apiBase);
        }
        return ChildProcess::start(TARVO_CAPTURE_EXECUTABLE, arguments, environment,
                                   ChildProcess::Errors::apart, options.input)
            .finish();
    }
    CommandResult signIn(const std::string& withPassword = std::string(password)) {
        return run({"signin", "--email", " \t" + email + "\t", "--password-stdin"},
                   {.input = withPassword + "\n", .apiBase = std::nullopt});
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

    const auto task = run({"task", "buy", "milk"});
    EXPECT_EQ(task.exitCode, 0) << task.errors;
    EXPECT_EQ(task.output, "Saved to docket.\n");
    const auto note = run({"note", "-"}, {.input = "Sam likes  jazz\n", .apiBase = std::nullopt});
    EXPECT_EQ(note.exitCode, 0) << note.errors;
    const auto reflection = run({"reflect", "a", "quiet", "day"});
    EXPECT_EQ(reflection.output, "Saved to diary.\n");
    const auto capture = run({"capture", "remind", "me", "to", "call", "mum"});
    EXPECT_EQ(capture.output, "Saved to docket.\n");

    const Json bodies = entryBodies();
    ASSERT_EQ(bodies.size(), 4u);
    const auto expect = [&](std::size_t index, std::string content, std::string destination,
                            std::string rung, std::optional<std::string> sourceType) {
        SCOPED_TRACE(destination);
        const Json& body = bodies[index];
        EXPECT_EQ(body.value("content", ""), content);
        EXPECT_EQ(body.value("destination", ""), destination);
        EXPECT_EQ(body.value("route_rung", ""), rung);
        EXPECT_EQ(body.contains("source_type") ? std::optional(body.value("source_type", ""))
                                               : std::nullopt,
                  sourceType);
        EXPECT_EQ(body.value("device", ""), "Linux");
    };
    expect(0, "buy milk", "docket", "explicit", std::nullopt);
    // Standard input keeps its inner spacing and loses only its final line break.
    expect(1, "Sam likes  jazz", "rapport", "explicit", "voice_capture");
    expect(2, "a quiet day", "bloom", "explicit", "voice_capture");
    expect(3, "remind me to call mum", "docket", "inferred", "voice_capture");
}

TEST_F(TarvoCapture, CapturesWaitInTheOutboxWhileTheBackendIsDownAndGoOnAFlush) {
    ASSERT_EQ(signIn().exitCode, 0);

    const auto down =
        run({"task", "water", "the", "plants"}, {.input = "", .apiBase = "http://127.0.0.1:1"});
    EXPECT_EQ(down.exitCode, 0) << down.errors;
    EXPECT_TRUE(down.output.starts_with("Queued (")) << down.output;
    failNext("/functions/v1/capture-ingest", {{"count", 3}, {"status", 503}});
    const auto busy = run({"capture", "a", "thought"});
    EXPECT_EQ(busy.output, "Queued (server 503) — it’ll send when it can.\n");
    EXPECT_TRUE(entryBodies().empty());

    const auto listed = run({"outbox", "list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.output.find("water the plants\tdocket\tjust now\t"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("a thought\t"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("2 waiting, oldest queued just now"), std::string::npos);
    EXPECT_NE(run({"status"}).output.find("Outbox: 2 waiting"), std::string::npos);

    const auto stillDown = run({"outbox", "flush"}, {.input = "", .apiBase = "http://127.0.0.1:1"});
    EXPECT_EQ(stillDown.exitCode, 1);
    EXPECT_NE(stillDown.output.find("2 waiting"), std::string::npos) << stillDown.output;
    EXPECT_NE(stillDown.output.find("last error: "), std::string::npos) << stillDown.output;

    const auto flushed = run({"outbox", "flush"});
    EXPECT_EQ(flushed.exitCode, 0) << flushed.errors;
    EXPECT_EQ(flushed.output, "Sent 2 captures that were waiting\nNothing waiting.\n");
    const Json bodies = entryBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].value("content", ""), "water the plants");
    EXPECT_EQ(run({"outbox", "list"}).output, "Nothing waiting.\n");
}

TEST_F(TarvoCapture, ARefusedCaptureFailsAndIsNotKept) {
    ASSERT_EQ(signIn().exitCode, 0);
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
    EXPECT_TRUE(lastLine(noDevice.errors)
                    .starts_with("Signed in, but couldn’t set this computer up for capture: "))
        << noDevice.errors;
    const auto status = run({"status"}).output;
    EXPECT_NE(status.find("Signed in: " + email + "\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Device token: none\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Credentials: stored in a plain file"), std::string::npos) << status;
    EXPECT_EQ(status.find("Warning"), std::string::npos) << status;
    std::filesystem::permissions(FileSecretStore::defaultPath(), std::filesystem::perms(0644));
    EXPECT_NE(run({"status"})
                  .output.find("\nWarning: other users of this computer can reach the "
                               "credentials in " +
                               FileSecretStore::defaultPath().string()),
              std::string::npos);
    const auto waiting = run({"task", "--", "--wait", "for it"});
    EXPECT_EQ(waiting.exitCode, 0) << waiting.errors;
    EXPECT_TRUE(waiting.output.starts_with("Queued (1 ")) << waiting.output;

    const auto again = signIn();
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_NE(again.output.find("This computer is set up for capture."), std::string::npos);
    EXPECT_NE(again.output.find("consent grant"), std::string::npos) << again.output;
    const auto devices = backend.requests("/rest/v1/ingest_devices");
    ASSERT_FALSE(devices.empty());
    const Json registration = json::parse(devices.back().value("body", "")).value_or(Json());
    EXPECT_EQ(registration.value("source", ""), "linux");

    ASSERT_EQ(entryBodies().size(), 1u); // what waited went once the computer was set up
    EXPECT_EQ(entryBodies()[0].value("content", ""), "--wait for it");

    // A stored token is kept on the next sign-in: no second registration.
    const auto registrations = devices.size();
    EXPECT_EQ(signIn().exitCode, 0);
    EXPECT_EQ(backend.requests("/rest/v1/ingest_devices").size(), registrations);
    const auto tokenStatus = run({"token", "status"}).output;
    EXPECT_TRUE(tokenStatus.starts_with("A device token is stored (token:")) << tokenStatus;
    EXPECT_EQ(tokenStatus.find("vlt_"), std::string::npos);
}

TEST_F(TarvoCapture, SignOutForgetsTokenAndConsentAndLaterCapturesWaitUntilSignIn) {
    ASSERT_EQ(signIn().exitCode, 0);
    EXPECT_EQ(run({"consent", "grant"}).output, "AI on captures: granted\n");

    const auto out = run({"signout"});
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(run({"consent", "status"}).output, "AI on captures: not decided\n");
    const auto status = run({"status"}).output;
    EXPECT_NE(status.find("Signed in: no\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Device token: none\n"), std::string::npos) << status;

    // A capture bound to a keyboard shortcut is never lost for want of a token: it waits.
    const auto capture = run({"capture", "hello"});
    EXPECT_EQ(capture.exitCode, 0);
    EXPECT_EQ(capture.output, "Queued (1 No capture token — add it in the tarvo app first.) — "
                              "it’ll send when it can.\n");
    EXPECT_NE(lastLine(capture.errors).find("sign in with `tarvo-capture signin"),
              std::string::npos)
        << capture.errors;
    EXPECT_TRUE(entryBodies().empty());
    EXPECT_EQ(signIn().exitCode, 0);
    ASSERT_EQ(entryBodies().size(), 1u);
    EXPECT_EQ(entryBodies()[0].value("content", ""), "hello");
}

TEST_F(TarvoCapture, ATokenSetByHandIsTrimmedAndUsedAndABlankOneIsRefused) {
    const auto account = backend.newAccount();
    userID = account.session.userID;
    EXPECT_EQ(run({"token", "set"}, {.input = "  \n", .apiBase = std::nullopt}).exitCode, 1);
    EXPECT_EQ(run({"token", "set"},
                  {.input = " " + account.deviceToken + "\n\n", .apiBase = std::nullopt})
                  .exitCode,
              0);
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
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {},
             {"fly"},
             {"capture"},
             {"task", " "},
             {"open", "--surface"},
             {"open", "extra"},
             {"outbox", "empty"},
             {"consent", "maybe"},
             {"signin"},
             {"signin", "--email", "a@b.c", "--bogus"},
         }) {
        const auto result = run(arguments);
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(result.errors.starts_with("tarvo-capture: ")) << result.errors;
        EXPECT_EQ(std::ranges::count(result.errors, '\n'), 1) << result.errors;
    }
    EXPECT_EQ(lastLine(run({"capture"}).errors),
              "tarvo-capture: capture: What do you want to capture? Give the text as words, or - "
              "to read standard input.");

    const auto help = run({"outbox", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with("usage: tarvo-capture outbox list | flush [--force]\n"));
    const auto overview = run({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const auto* name : {"capture", "note", "reflect", "task", "open", "record", "signin",
                             "signout", "token", "outbox", "consent", "status"}) {
        EXPECT_NE(overview.output.find("\n  " + std::string(name)), std::string::npos) << name;
    }
}

TEST_F(TarvoCapture, ConfigurationFaultsExitWithStatus78AndTheKeyFollowsTheBackend) {
    const auto expectFault = [&](std::optional<std::string> apiBase, std::string key,
                                 std::string_view says) {
        const auto result =
            run({"status"}, {.input = "", .apiBase = apiBase}, {"TARVO_API_KEY=" + key});
        EXPECT_EQ(result.exitCode, 78) << result.errors;
        EXPECT_NE(result.errors.find(says), std::string::npos) << result.errors;
    };
    expectFault("localhost:54321", "", "TARVO_API_BASE is “localhost:54321”");
    expectFault("", "a.b.c", "TARVO_API_KEY is set without TARVO_API_BASE");
    expectFault(std::nullopt, "not a key", "TARVO_API_KEY is not an anonymous API key");

    // Another backend with its own key: reached with both variables, refused with the built-in key.
    const std::string key = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.b3duLXByb2plY3Q";
    tarvo::test::DevBackendProcess other({"--anon-key", key, "--demo"});
    const auto signInThere = [&](const std::string& withKey) {
        return run({"signin", "--email", "demo@tarvo.test", "--password-stdin"},
                   {.input = "tarvo-demo\n", .apiBase = other.baseURL()},
                   {"TARVO_API_KEY=" + withKey});
    };
    EXPECT_EQ(signInThere("").exitCode, 1);
    EXPECT_EQ(signInThere(key).exitCode, 0);
    const auto status =
        run({"status"}, {.input = "", .apiBase = other.baseURL()}, {"TARVO_API_KEY=" + key});
    EXPECT_NE(status.output.find("API base: " + other.baseURL() + "\n"), std::string::npos);
    EXPECT_NE(status.output.find("API key: from TARVO_API_KEY\n"), std::string::npos);
    EXPECT_NE(run({"status"}).output.find("API key: built in\n"), std::string::npos);
}

TEST_F(TarvoCapture, ATokenThatCannotBeStoredSaysHowToKeepItInAFile) {
    const auto result =
        run({"token", "set"}, {.input = "vlt_token\n", .apiBase = std::nullopt},
            {"TARVO_SECRET_STORE=keyring", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("Couldn't save the token to the keyring."), std::string::npos);
    EXPECT_NE(result.errors.find("TARVO_SECRET_STORE=file"), std::string::npos) << result.errors;
}
