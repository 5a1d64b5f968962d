#pragma once
// The whole controller that the benchmarks of tavrin-program run: all 32
// IOs, each from its own section IO<n>. IO n has one entry for even n, two
// for odd n, of (n % 7) * 4 + 1 data bytes each: 48 frames of 10 to 34 bytes.

#include <fstream>
#include <string>

namespace tavrin::bench {

inline constexpr int kIos = 32;

inline int entriesOf(int io) { return 1 + io % 2; }
inline int dataBytesOf(int io) { return (io % 7) * 4 + 1; }

// Save.ini of the whole controller at ini.
inline void writeWholeController(const std::string& ini)
{
    std::ofstream out(ini, std::ios::binary);
    for (int io = 1; io <= kIos; ++io) {
        out << "[IO" << io << "]\r\n";
        for (int entry = 1; entry <= entriesOf(io); ++entry) {
            out << "Data" << entry << "=";
            for (int b = 0; b < dataBytesOf(io); ++b) out << (b ? " " : "") << "5A";
            out << "\r\nDataCHK" << entry << "=1\r\n";
        }
    }
}

}  // namespace tavrin::bench
