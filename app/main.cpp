#include <cstdio>

int main()
{
    std::puts("Tavrin: the main window is not built yet.");
    return 0;
}
