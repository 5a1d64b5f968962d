#include "ui/window_language.h"

#include "core/entry_refusal.h"
#include "core/entry_table.h"
#include "ui/main_window_layout_tables.h"

#include <QCoreApplication>
#include <QTranslator>

#include <string_view>

namespace {

constexpr char kContext[] = "TForm1";

// The run's refusals as the entry table words them, with %1 for the entry.
constexpr char kEmptyEntryText[] = TAVRIN_TEXT("TForm1", "波特率或数据为空，请重新选择输入再设置！");
constexpr char kMalformedEntryText[] = TAVRIN_TEXT("TForm1", "数据%1格式有误，字节数与长度不符，请检查后再设置！");
constexpr char kTooLongEntryText[] = TAVRIN_TEXT("TForm1", "数据%1过长，超过255字节，请检查后再设置！");
static_assert(std::string_view(kEmptyEntryText) == tavrin::kEmptyEntryMessage);

QTranslator& translator()
{
    static QTranslator english;
    return english;
}

}  // namespace

bool useWindowLanguage(WindowLanguage language)
{
    QCoreApplication::removeTranslator(&translator());
    if (language == WindowLanguage::Chinese) return true;
    // Built into the program: a copy of the program file in a folder of its
    // own (a portable copy beside its Save.ini) keeps its English.
    if (!translator().load(QStringLiteral(":/translations/tavrin_en.qm"))) return false;
    return QCoreApplication::installTranslator(&translator());
}

QString windowText(const char* text) { return QCoreApplication::translate(kContext, text); }

QString shownMessage(const std::string& message)
{
    if (message == tavrin::kEmptyEntryMessage) return windowText(kEmptyEntryText);
    // The refusals that name their entry are found by making each of them.
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        if (message == tavrin::MalformedEntryMessage(n)) return windowText(kMalformedEntryText).arg(n);
        if (message == tavrin::tooLongEntryMessage(n)) return windowText(kTooLongEntryText).arg(n);
    }
    return QString::fromStdString(message);
}
