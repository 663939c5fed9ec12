#include "tests/e2e/recovery_fixture.h"

namespace kestro::testing {
namespace {

using HungPage = StorePageShell;

// How long a case watches for a notice that must not come: past WebKit's 3 s
// without an answer plus the shell's grace in this build (1 s), with room to
// spare. Nothing marks the moment a page would have been taken as hung.
constexpr auto kPastGrace = 6s;

TEST_F(HungPage, APageThatStopsRespondingGetsTheNoticeAndIsReloadedOnlyWhenTheCashierChooses) {
    // A page that locks up at the first key press.
    open("addEventListener('keydown', () => { for (;;) {} });");
    // WebKit counts the page as unresponsive once it leaves input unanswered
    // for 3 s; the shell gives it its grace (1 s in this build), then asks.
    press("space");
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeUp, 1, 30s)) << shell_->standard_error();
    EXPECT_EQ(web_processes(), process_) << "the page was ended without the cashier's word";

    // The keyboard is on "Wait", which loses nothing: the page gets its grace again, then the notice again.
    press("Return");
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeGone, 1, 10s)) << shell_->standard_error();
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeUp, 2, 30s)) << shell_->standard_error();
    EXPECT_EQ(web_processes(), process_) << "Wait ended the page";

    // "Reload", the next choice: the page opens again, with everything it kept.
    press("Tab");
    press("Return");
    const auto report = store_->wait_for_report(30s);
    ASSERT_TRUE(report) << "Reload did not open the page again: " << shell_->standard_error();
    EXPECT_EQ(json::parse(*report)["visits"], 2) << "local storage lost with the hung page";
    EXPECT_EQ(json::parse(*report)["history"], 1) << "Reload added a history entry";
    EXPECT_NE(web_processes(), process_) << "the hung process is still there";
    close_shell();
}

// A page that reports `name`, a count it keeps in memory, once `work` (run at a key press) is done.
std::string counting_page(const std::string& name, const std::string& work) {
    return "let " + name + " = 0; addEventListener('keydown', () => {" + work + name + "++;"
           "fetch('/report', {method: 'POST', body: JSON.stringify({" + name + "})}); });";
}

TEST_F(HungPage, APrintDialogHeldOpenIsNotAHungPage) {
    open(counting_page("printed", "window.print();"));
    press("p");
    const auto dialog = wait_for_window(x(), "Print", 20s);
    ASSERT_TRUE(dialog) << "no print dialog: " << shell_->standard_error();
    // The page waits on the dialog well past WebKit's 3 s and the shell's grace.
    EXPECT_TRUE(stays_unsaid(*shell_, kNoticeUp, kPastGrace)) << "the page waiting on a dialog was taken as hung";
    request_close(x(), *dialog);  // its close button
    const auto report = store_->wait_for_report(20s);
    ASSERT_TRUE(report) << "the page did not go on after the dialog";
    EXPECT_EQ(json::parse(*report)["printed"], 1) << "the page's state was lost";
    EXPECT_EQ(occurrences(shell_->standard_error(), kNoticeUp), 0) << "the page waiting on a dialog was taken as hung";
    EXPECT_EQ(web_processes(), process_);
    close_shell();
}

TEST_F(HungPage, ABusyPageKeepsItsProcessAndStateAndTheNoticeGoesWhenItAnswers) {
    // Busy after a key press, once for less than WebKit's 3 s plus the grace, once for more.
    open("let worked = 0; addEventListener('keydown', (event) => {"
         " const end = Date.now() + (event.key === 'a' ? 3500 : 7000); while (Date.now() < end) {}"
         " worked++; fetch('/report', {method: 'POST', body: JSON.stringify({worked})}); });");
    press("a");
    auto report = store_->wait_for_report(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(json::parse(*report)["worked"], 1);
    EXPECT_EQ(occurrences(shell_->standard_error(), kNoticeUp), 0)
        << "asked about a page that answered within its grace";

    // Longer: the cashier is asked, and the notice goes by itself once the page answers.
    press("b");
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeUp, 1, 20s)) << shell_->standard_error();
    report = store_->wait_for_report(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(json::parse(*report)["worked"], 2) << "the page's state was lost";
    EXPECT_TRUE(wait_for_diagnostic(*shell_, kNoticeGone, 1, 10s)) << shell_->standard_error();
    EXPECT_EQ(web_processes(), process_) << "a busy page was ended";
    // The keyboard is the page's again (a scanner types into it, not into nothing).
    press("a");
    report = store_->wait_for_report(20s);
    ASSERT_TRUE(report) << "the key went nowhere";
    EXPECT_EQ(json::parse(*report)["worked"], 3);
    close_shell();
}

TEST_F(HungPage, AnAlertUpWhileTheWindowIsHiddenIsNotAHungPage) {
    // The page says when it is about to show its alert, and shows it once the store has heard.
    open(
        "let answered = 0; addEventListener('keydown', () => {"
        " fetch('/report', {method: 'POST', body: '{\"alerting\":1}'}).then(() => {"
        " alert('Receipt printed'); answered++;"
        " fetch('/report', {method: 'POST', body: JSON.stringify({answered})}); }); });");
    press("a");
    const auto alerting = store_->wait_for_report(20s);
    ASSERT_TRUE(alerting) << "the key went nowhere: " << shell_->standard_error();
    ASSERT_EQ(json::parse(*alerting)["alerting"], 1);
    // The window is hidden for longer than WebKit's 3 s and the grace, then seen again with the alert still up.
    xdotool({"windowunmap", std::to_string(*window_)});
    EXPECT_TRUE(stays_unsaid(*shell_, kNoticeUp, kPastGrace))
        << "the hidden page waiting on its alert was taken as hung";
    xdotool({"windowmap", std::to_string(*window_)});
    EXPECT_TRUE(stays_unsaid(*shell_, kNoticeUp, kPastGrace)) << "the page waiting on its alert was taken as hung";
    // The cashier answers the alert.
    xdotool({"windowfocus", "--sync", std::to_string(*window_)});
    xdotool({"key", "Return"});
    const auto report = store_->wait_for_report(20s);
    ASSERT_TRUE(report) << "the alert was not answered: " << shell_->standard_error();
    EXPECT_EQ(json::parse(*report)["answered"], 1) << "the page's state was lost";
    EXPECT_EQ(web_processes(), process_);
    close_shell();
}

}  // namespace
}  // namespace kestro::testing
