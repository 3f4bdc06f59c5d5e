/*
 * Puts the captions of the chosen language on a window's controls. applyLanguage indexes the named
 * objects once, then walks the caption keys: applySpecial takes those with a rule of their own,
 * and the rest go to the controls named like the key. setCaption decides by the object's type
 * where the text belongs.
 */
#include "ui/common/LanguageApplier.h"

#include "base/Language.h"
#include "base/LanguageKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <array>

namespace {

// Keys that do not simply set the caption of the control of their own name.
struct Redirect
{
    const char *section;
    const char *key;
    std::array<const char *, 6> targets; // unused places stay null
};

// An entry replaces the rule that a key names its control, so a key meant for its own control too
// must list itself, as BCTIME does. Names are matched with case, hence the entry from CellDif to
// CellDIF.
constexpr Redirect Redirects[] = {
    { "MAIN", "CellDif", { "CellDIF" } },
    { "BMSSETUP", "PC13", { "PG13" } },
    { "BMSSETUP", "PC15", { "PG15" } },
    { "BMSCONTROL", "BCTIME", { "BCTIME", "PCTIME" } },
    { "BMSCONTROL", "B170A", { "B170A", "B3137A", "BTN42A", "BTN47A", "BTN49A", "BtnGetSwich" } },
    { "BMSCONTROL", "B170B", { "B170B", "B3137B", "BTN42B", "BTN47B", "BTN49B", "BtnSwitchSET" } },
};

// Keys whose text belongs to a toggle button in one of its two states.
struct StateText
{
    const char *section;
    const char *key;
    const char *button;
    bool running;
};

// While BtnStart is stopped it takes the text of BtnStart1, and while it runs that of BtnStart2.
constexpr StateText StateTexts[] = {
    { "MAIN", "BtnStart1", "BtnStart", false },
    { "MAIN", "BtnStart2", "BtnStart", true },
    { "BMSLOG", "BtnStartBMS1", "BtnStartBMS", false },
    { "BMSLOG", "BtnStartBMS2", "BtnStartBMS", true },
};

class Controls
{
public:
    explicit Controls(QWidget *window)
    {
        // Searches for QObject rather than QWidget, so that actions are found too. A name may
        // belong to several objects, and all of them are kept.
        const auto children = window->findChildren<QObject *>();
        for (QObject *child : children) {
            if (!child->objectName().isEmpty())
                m_byName[child->objectName()].append(child);
        }
    }

    QList<QObject *> named(const QString &name) const { return m_byName.value(name); }

private:
    QHash<QString, QList<QObject *>> m_byName;
};

QTabWidget *tabWidgetOfPage(QWidget *widget)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent.
    auto *stack = qobject_cast<QStackedWidget *>(widget->parentWidget());
    if (!stack)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    return tabs && tabs->indexOf(widget) >= 0 ? tabs : nullptr;
}

void setCaption(QObject *object, const QString &caption)
{
    const QString text = withLineBreaks(caption);
    if (auto *action = qobject_cast<QAction *>(object)) {
        action->setText(text);
        return;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return;
    // Tested before the widget's own type, since a page that is itself a group box or label must
    // pass its caption to the tab.
    if (QTabWidget *tabs = tabWidgetOfPage(widget))
        tabs->setTabText(tabs->indexOf(widget), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        group->setTitle(text);
}

void setCaptions(const Controls &controls, const QString &name, const QString &text)
{
    for (QObject *object : controls.named(name))
        setCaption(object, text);
}

bool isRunning(const Controls &controls, const char *button)
{
    const auto objects = controls.named(QLatin1String(button));
    // The button's state is read from its "tag" property, where 1 means running; a missing
    // property reads as 0, stopped.
    return !objects.isEmpty() && objects.first()->property("tag").toInt() == 1;
}

bool applySpecial(const Controls &controls, const char *section, const char *key, const QString &text)
{
    const auto same
        = [&](const char *s, const char *k) { return qstrcmp(s, section) == 0 && qstrcmp(k, key) == 0; };
    if (same("MAIN", "BtnSearDeviceHint")) {
        for (QObject *object : controls.named(QStringLiteral("BtnSearDevice"))) {
            if (auto *widget = qobject_cast<QWidget *>(object))
                widget->setToolTip(withLineBreaks(text));
        }
        return true;
    }
    for (const StateText &state : StateTexts) {
        if (same(state.section, state.key)) {
            // The text for the other state is not shown, but the key still counts as handled, or
            // the caller would look for a control named BtnStart1.
            if (isRunning(controls, state.button) == state.running)
                setCaptions(controls, QLatin1String(state.button), text);
            return true;
        }
    }
    for (const Redirect &redirect : Redirects) {
        if (same(redirect.section, redirect.key)) {
            for (const char *target : redirect.targets) {
                if (target)
                    setCaptions(controls, QLatin1String(target), text);
            }
            return true;
        }
    }
    return false;
}

} // namespace

QString withLineBreaks(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString shown = text;
    // Pairs go first: replacing single '\r' first would turn "a\r\nb" into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

void applyLanguage(QWidget *window, const Language &language)
{
    if (!window)
        return;
    const Controls controls(window);
    for (const LanguageKeys::Section &section : LanguageKeys::captionSections()) {
        const QString sectionName = QLatin1String(section.name);
        for (const char *key : section.keys) {
            const QString keyName = QLatin1String(key);
            const QString text = language.text(sectionName, keyName);
            if (!applySpecial(controls, section.name, key, text))
                setCaptions(controls, keyName, text);
        }
    }
    // Each language is named in itself whatever language is chosen; set after the loop, these
    // captions win over any from the keys.
    setCaptions(controls, QStringLiteral("RC1"), QStringLiteral("中文"));
    setCaptions(controls, QStringLiteral("RC2"), QStringLiteral("English"));
}
