#pragma once
// Points XDG_STATE_HOME and XDG_CONFIG_HOME at folders of the test binary's
// own for as long as the object lives, so that a run made by a test is
// recorded there and a port a test opens is remembered there, never in the
// user's own record of runs or settings.

#include "temp_dir.h"

#include <cstdlib>

namespace tavrin::testing_support {

class PrivateUserFolders {
public:
    PrivateUserFolders()
    {
        ::setenv("XDG_STATE_HOME", (m_folder.path() / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_folder.path() / "config").c_str(), 1);
    }

private:
    TempDir m_folder;
};

}  // namespace tavrin::testing_support
