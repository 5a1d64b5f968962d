#include "controller/line_settings.h"

#include <array>
#include <utility>

namespace tavrin::controller {
namespace {

constexpr std::array<std::pair<speed_t, int>, 18> kSpeeds{{
    {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},       {B150, 150},       {B200, 200},
    {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},   {B19200, 19200}, {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
}};

int rateOf(speed_t speed)
{
    for (const auto& [code, rate] : kSpeeds)
        if (code == speed) return rate;
    return 0;
}

int dataBitsOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

constexpr std::uint8_t kMark = 0xFF;

}  // namespace

LineSettings lineSettingsOf(const termios& terminal, bool pseudoTerminal)
{
    LineSettings settings;
    settings.speed = rateOf(::cfgetospeed(&terminal));
    if (!pseudoTerminal) {
        settings.dataBits = dataBitsOf(terminal.c_cflag);
        settings.parity = !(terminal.c_cflag & PARENB) ? 'N' : (terminal.c_cflag & PARODD) ? 'O' : 'E';
    }
    settings.stopBits = (terminal.c_cflag & CSTOPB) ? 2 : 1;
    settings.hardwareFlow = (terminal.c_cflag & CRTSCTS) != 0;
    settings.softwareFlow = (terminal.c_iflag & (IXON | IXOFF)) != 0;
    settings.outputProcessing = (terminal.c_oflag & OPOST) != 0;
    return settings;
}

std::string lineDepartures(const LineSettings& settings)
{
    std::string text;
    auto add = [&](const std::string& phrase) { text += (text.empty() ? "" : ", ") + phrase; };
    if (settings.speed != 9600)
        add(settings.speed == 0 ? std::string("a speed of no usual rate") : std::to_string(settings.speed) + " bit/s");
    if (settings.dataBits && *settings.dataBits != 8) add(std::to_string(*settings.dataBits) + " data bits");
    if (settings.parity && *settings.parity != 'N') add(*settings.parity == 'E' ? "even parity" : "odd parity");
    if (settings.stopBits != 1) add("2 stop bits");
    if (settings.hardwareFlow) add("RTS/CTS flow control");
    if (settings.softwareFlow) add("XON/XOFF flow control");
    if (settings.outputProcessing) add("output processing on");
    return text;
}

void setControllerLine(termios& terminal, bool markErrors)
{
    ::cfmakeraw(&terminal);
    terminal.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB | CSIZE);
    terminal.c_cflag |= CS8 | CLOCAL | CREAD;
    terminal.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT | INPCK | ISTRIP);
    if (markErrors) terminal.c_iflag |= PARMRK;
    terminal.c_cc[VMIN] = 0;
    terminal.c_cc[VTIME] = 0;
    ::cfsetispeed(&terminal, B9600);
    ::cfsetospeed(&terminal, B9600);
}

std::optional<Report> LineWatch::observe(const LineSettings& settings, Clock::time_point at)
{
    if (m_last && *m_last == settings) return std::nullopt;
    m_last = settings;
    const std::string departures = lineDepartures(settings);
    if (departures.empty()) return std::nullopt;
    return Report{Departure::LineSettings, at, {}, "line set to " + departures + "; the controller's line is 9600 8N1 raw"};
}

Bytes LineErrorFilter::filter(const Bytes& raw, int& errors)
{
    Bytes data;
    errors = 0;
    for (const std::uint8_t byte : raw) {
        if (m_marked == 0) {
            if (byte == kMark)
                m_marked = 1;
            else
                data.push_back(byte);
        } else if (m_marked == 1) {
            if (byte == kMark) {
                data.push_back(kMark);
                m_marked = 0;
            } else {
                // FF 00 begins a mark; anything else after FF cannot come
                // from the kernel, and is taken as data as it stands.
                m_marked = byte == 0x00 ? 2 : 0;
                if (byte != 0x00) {
                    data.push_back(kMark);
                    data.push_back(byte);
                }
            }
        } else {
            data.push_back(byte);
            ++errors;
            m_marked = 0;
        }
    }
    return data;
}

Report lineErrorReport(int errors, Clock::time_point at)
{
    return {Departure::LineSettings, at, {},
            std::to_string(errors) + (errors == 1 ? " byte" : " bytes")
                + " received with framing or parity errors: the sender's line is not 9600 8N1 (or sent a break)"};
}

}  // namespace tavrin::controller
