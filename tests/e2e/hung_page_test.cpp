#include "tests/e2e/recovery_fixture.h"

namespace kestro::testing {
namespace {

using HungPage = StorePageShell;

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

}  // namespace
}  // namespace kestro::testing
