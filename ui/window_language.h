#pragma once
// The language of the window's texts. They are the system's own Chinese
// texts unless English is asked for (tavrin --lang en, TAVRIN_LANG=en), which
// Qt's translation system then shows in their place: the window, its boxes
// and what it tells a screen reader. The user's locale plays no part.

#include <QString>

#include <string>

enum class WindowLanguage { Chinese, English };

// Shows every text made from now on in language: English through the
// translation built into the program, Chinese without any. False when the
// translation cannot be loaded; the texts then stay Chinese.
bool useWindowLanguage(WindowLanguage language);

// A text of the window, marked with TAVRIN_TEXT("TForm1", ...), in the
// window's language.
QString windowText(const char* text);

// One of the system's own messages as the window shows it: a refusal of the
// run ("波特率或数据为空，…", "数据3过长，…") in the window's language;
// anything else as it is.
QString shownMessage(const std::string& message);
