#pragma once

class Language;
class QWidget;

// Sets every caption that the language file lists on the controls under `window`, found by
// objectName wherever they sit, in the file's section and key order. A control that does not
// exist (yet) is skipped; a key that is missing or empty leaves an empty caption. The monitoring
// button and the record download button take their running or idle text by their "tag"
// property (1 = running). The two language radio buttons get their fixed captions.
void applyLanguage(QWidget *window, const Language &language);
