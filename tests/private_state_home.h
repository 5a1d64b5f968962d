#pragma once
// Points XDG_STATE_HOME at a folder of the test binary's own for as long as
// the object lives, so that a run made by a test is recorded there and never
// in the user's own record of runs.

#include "temp_dir.h"

#include <cstdlib>

namespace tavrin::testing_support {

class PrivateStateHome {
public:
    PrivateStateHome() { ::setenv("XDG_STATE_HOME", m_folder.path().c_str(), 1); }
    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    TempDir m_folder;
};

}  // namespace tavrin::testing_support
