// Commands of the main window as the user reaches them (menus, buttons, pages) against the
// simulated chip: what each one reports, and that a failure is reported as one.
#include "main_job_fixture.h"

#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace
{

class WindowCommands : public MainJobOnMainFlash
{
protected:
    ZelvoUsrOpt *opt() const { return w->usrOpt(); }
    UsrOptEntry *field(const char *name) const
    {
        return opt()->dictUsrOpts.find(QString::fromLatin1(name));
    }
    int checkedWrpBoxes() const
    {
        int n = 0;
        for (const auto &b : field("WRPs")->wrpBoxes)
            n += b && b->isChecked() ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(WindowCommands, EditMenuSelectsAndUnselectsEveryWriteProtectionBit)
{
    REQUIRE_SIM();
    const int total = field("WRPs")->wrpBoxes.size();
    ASSERT_EQ(total, 16);
    field("WRPs")->wrpBoxes[3]->setChecked(true);
    ui()->l2_action_debug_SelectAllWrp_A->trigger();
    EXPECT_EQ(checkedWrpBoxes(), total);
    ui()->l2_action_debug_UnSelectAllWrp_U->trigger();
    EXPECT_EQ(checkedWrpBoxes(), 0);
}
