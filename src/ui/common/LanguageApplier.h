#pragma once

#include <QString>

class Language;
class QWidget;

// The texts carry Windows-style line breaks ("\r", "\r\n"); a label, hint or message box shows each
// as a new line instead of a blank. Every text put on screen with a break goes through here.
QString withLineBreaks(const QString &text);

// Sets every caption that the language file lists on the controls under `window`, found by
// objectName wherever they sit, in the file's section and key order. A control that does not
// exist (yet) is skipped; a key that is missing or empty leaves an empty caption. The monitoring
// button and the record download button take their running or idle text by their "tag"
// property (1 = running). The two language radio buttons get their fixed captions.
void applyLanguage(QWidget *window, const Language &language);
