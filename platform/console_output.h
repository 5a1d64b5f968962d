#pragma once
// Standard output and standard error as the user reads them. The programs
// write UTF-8. A Linux terminal shows UTF-8 as it is. A Windows console
// shows the bytes a program writes in its code page (437 on a Western
// system, 936 on a Chinese one), so that UTF-8 reads as "娉㈢壒鐜…" there
// for "波特率…"; it shows every character right only when it is given
// UTF-16 through its own call, WriteConsoleW, whatever its code page. Pipes
// and files take UTF-8 on both systems, so that a script or a log reads
// the same bytes everywhere.

#include <cstddef>
#include <memory>
#include <string_view>

namespace tavrin {

// While one lives, std::cout and std::cerr write through it. On Windows a
// stream whose handle is a console writes UTF-16 to it, each line end as
// CR LF, a character never cut in two between writes, and the erase to the
// end of the line (ESC [ K, the progress line updated in place) done by the
// console's own calls where it takes no escape sequences; a stream that
// goes to a pipe, a file or nowhere is left to the C library, as before.
// std::cout goes out at each line end, std::cerr at once, and std::cerr
// flushes std::cout first, so that the two keep their order on one console.
// On Linux it changes nothing. One at a time, in main.
class ConsoleOutput {
public:
    ConsoleOutput();
    // Flushes and gives the streams their own buffers back.
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

private:
    struct System;
    struct SystemDeleter {
        void operator()(System* system) const;
    };
    std::unique_ptr<System, SystemDeleter> m_system;
};

// How many bytes at the start of text are whole UTF-8 characters: a lead
// byte near the end whose continuation bytes are still to come is kept back
// for the next write, so that a character cut in two by a buffer's end
// reaches a console whole. Malformed bytes count as whole (the console shows
// each as U+FFFD), so that nothing is kept back for ever.
std::size_t wholeUtf8Length(std::string_view text);

// Writes text to standard error at once, as a ConsoleOutput would, without
// any lock or buffer of the program's: for a program that ends at once,
// from whichever thread ends it.
void writeErrorNow(std::string_view text);

}  // namespace tavrin
