/*
 * Checks the line's settings against the controller's 9600 8N1 raw line, and removes the kernel's
 * error marks from a real port's input. lineDepartures words each difference, and LineWatch
 * reports them only when the settings change. LineErrorFilter keeps its progress through a mark in
 * m_marked between calls, and lineErrorReport turns its count into a report.
 */
#include "controller/line_settings.h"

namespace tavrin::controller {
namespace {

constexpr std::uint8_t kMark = 0xFF;

}  // namespace

std::string lineDepartures(const LineSettings& settings)
{
    std::string text;
    // The separator goes only before the second and later phrases, so a single departure reads
    // "1200 bit/s" alone.
    auto add = [&](const std::string& phrase) { text += (text.empty() ? "" : ", ") + phrase; };
    if (settings.speed != 9600)
        add(settings.speed == 0 ? std::string("a speed of no usual rate") : std::to_string(settings.speed) + " bit/s");
    if (settings.dataBits && *settings.dataBits != 8) add(std::to_string(*settings.dataBits) + " data bits");
    // Any parity other than N or E is worded as odd parity.
    if (settings.parity && *settings.parity != 'N') add(*settings.parity == 'E' ? "even parity" : "odd parity");
    if (settings.stopBits != 1) add("2 stop bits");
    if (settings.hardwareFlow) add("RTS/CTS flow control");
    if (settings.softwareFlow) add("XON/XOFF flow control");
    if (settings.outputProcessing) add("output processing on");
    return text;
}

std::optional<Report> LineWatch::observe(const LineSettings& settings, Clock::time_point at)
{
    // Settings that come back to 9600 8N1 are stored too, so departing again is reported again.
    if (m_last && *m_last == settings) return std::nullopt;
    m_last = settings;
    const std::string departures = lineDepartures(settings);
    if (departures.empty()) return std::nullopt;
    return Report{
        Departure::LineSettings, at, {}, "line set to " + departures + "; the controller's line is 9600 8N1 raw"};
}

Bytes LineErrorFilter::filter(const Bytes& raw, int& errors)
{
    Bytes data;
    // Errors count only this call's bytes, while m_marked carries over: FF ending one read and 00
    // 41 starting the next still yields 41 with one error.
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
            // The byte after FF 00 is the marked byte itself, so FF 00 41 gives data 41 and errors
            // 1.
            data.push_back(byte);
            ++errors;
            m_marked = 0;
        }
    }
    return data;
}

Report lineErrorReport(int errors, Clock::time_point at)
{
    return {Departure::LineSettings,
            at,
            {},
            std::to_string(errors) + (errors == 1 ? " byte" : " bytes") +
                " received with framing or parity errors: the sender's line is not 9600 8N1 (or sent a break)"};
}

}  // namespace tavrin::controller
