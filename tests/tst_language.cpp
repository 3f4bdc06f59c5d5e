/*
 * Checks the shipped language files, the code that reads them and the way their texts reach the
 * controls of a window. Some tests read the INI files directly or through Language and look at
 * keys, encoding and the result of absent or damaged files. The others build a small window, run
 * applyLanguage on it and read the captions back by object name. The test class has no fields, so
 * no state passes from one test to the next. A test that needs a special file writes it before
 * constructing its Language, because a file added later goes unnoticed until reload().
 */
#include "base/GbkCodec.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/LanguageKeys.h"
#include "ui/common/LanguageApplier.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The path is fixed at build time. The macro has to be a string literal, because only then does
// the compiler join it with "/data".
QString dataDir()
{
    return QStringLiteral(CELLVANE_SOURCE_DIR "/data");
}

// True only if the file opened and took every byte: on failure write gives -1 or a smaller count,
// which differs from the size. The file closes on return, so the next reader finds the content in
// place.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A small window whose controls carry the names the language file uses, spread over tab pages,
// group boxes and a pop-up menu as in the real window.
std::unique_ptr<QWidget> buildWindow()
{
    // Everything created below has this window as its direct or indirect parent, so releasing the
    // returned pointer frees the whole tree.
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    auto named = [](QObject *object, const char *name) {
        object->setObjectName(QLatin1String(name));
        return object;
    };
    // Controls start with the text "designed", so a test can tell a caption that was left alone
    // from one that was emptied.
    auto button = [&](QWidget *parent, const char *name) {
        auto *b = new QPushButton(u"designed"_s, parent);
        named(b, name);
        return b;
    };

    layout->addWidget(button(window.get(), "BtnSearDevice"));
    // Menu entries are actions owned by the menu, not widgets. The menu is a child of the window,
    // so a recursive findChild from the window reaches them.
    auto *menu = new QMenu(window.get());
    named(menu->addAction(u"designed"_s), "ADDCOM");
    named(menu->addAction(u"designed"_s), "DELADD");

    auto *tabs = new QTabWidget(window.get());
    named(tabs, "cxPageControl1");
    layout->addWidget(tabs);
    // A page starts without a parent; addTab moves it into the stack inside the tab widget, which
    // then owns it. The caption is kept by the tab widget, not by the page.
    auto page = [&](const char *name) {
        auto *p = new QWidget;
        named(p, name);
        tabs->addTab(p, u"designed"_s);
        return p;
    };

    QWidget *live = page("cxTabSheet4");
    auto *group = new QGroupBox(u"designed"_s, live);
    named(group, "MM1Group");
    named(new QLabel(u"designed"_s, group), "MM1LabelModel");
    named(new QLabel(u"designed"_s, live), "CellDIF");
    auto *alarms = new QGroupBox(u"designed"_s, live);
    named(alarms, "AlarmGroup");
    named(new QLabel(u"designed"_s, alarms), "MASP1");
    // The start buttons carry their state in a dynamic property: 0 stands for the start text, 1
    // for the stop text. This one begins at 0 and BtnStartBMS at 1.
    button(live, "BtnStart")->setProperty("tag", 0);

    QWidget *parameters = page("cxTabSheet3");
    named(new QGroupBox(u"designed"_s, parameters), "PG13");
    named(new QGroupBox(u"designed"_s, parameters), "PG15");
    named(new QCheckBox(u"designed"_s, parameters), "PC1");
    auto *clock = new QGroupBox(u"designed"_s, parameters);
    named(clock, "BCTIME");
    named(new QCheckBox(u"designed"_s, clock), "PCTIME");

    QWidget *management = page("cxTabSheet7");
    // The first six buttons share the text of key B170A and the last six that of B170B.
    for (const char *name : { "B170A", "B3137A", "BTN42A", "BTN47A", "BTN49A", "BtnGetSwich", "B170B",
                              "B3137B", "BTN42B", "BTN47B", "BTN49B", "BtnSwitchSET" })
        button(management, name);
    named(new QRadioButton(u"designed"_s, management), "C1020");

    QWidget *records = page("cxTabSheet6");
    button(records, "BtnStartBMS")->setProperty("tag", 1);

    QWidget *settings = page("cxTabSheet1");
    auto *languages = new QGroupBox(u"designed"_s, settings);
    named(languages, "SSVERCHANG");
    named(new QRadioButton(u"designed"_s, languages), "RC1");
    named(new QRadioButton(u"designed"_s, languages), "RC2");
    return window;
}

// Reads the caption from wherever the kind of control stores it. A missing control and one without
// a caption give texts in angle brackets, so neither can pass for an empty caption.
QString caption(QWidget *window, const QString &name)
{
    QObject *object = window->findChild<QObject *>(name);
    if (!object)
        return u"<no control %1>"_s.arg(name);
    // Actions come first because they are not widgets. Whatever else is found is taken to be a
    // widget and used unchecked, so the name has to belong to one or the other.
    if (auto *action = qobject_cast<QAction *>(object))
        return action->text();
    auto *widget = qobject_cast<QWidget *>(object);
    // A tab page is a plain widget whose parent is the internal stack of the tab widget, so two
    // steps up lead to the object that holds its text.
    if (auto *stack = qobject_cast<QStackedWidget *>(widget->parentWidget())) {
        if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
            return tabs->tabText(tabs->indexOf(widget));
    }
    // This common base covers push buttons, check boxes and radio buttons.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    return u"<no caption>"_s;
}

// The marker keeps a missing control apart from an empty tool tip, which is a valid expectation in
// emptyOrMissingTextEmptiesTheCaption.
QString toolTip(QWidget *window, const QString &name)
{
    auto *widget = window->findChild<QWidget *>(name);
    return widget ? widget->toolTip() : u"<no control>"_s;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills a table
// and its namesake runs once per row, so the two names must stay in step.
class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void shippedFilesHoldEveryKey_data();
    void shippedFilesHoldEveryKey();
    void englishFileIsPlainAscii();
    void chineseFileDecodesFromGbk_data();
    void chineseFileDecodesFromGbk();
    void missingFileGivesEmptyTexts();
    void garbageFileDoesNotBreakAnything();
    void pick_data();
    void pick();
    void applySetsCaptions_data();
    void applySetsCaptions();
    void startButtonsFollowTheirTag_data();
    void startButtonsFollowTheirTag();
    void emptyOrMissingTextEmptiesTheCaption();
};

void TestLanguage::shippedFilesHoldEveryKey_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("expectedKeys");
    QTest::addColumn<bool>("stateTexts");

    // The counts are a second record of LanguageKeys: adding a key there means changing the number
    // here. A section absent from this table gets 0 from value() and fails the count check as soon
    // as it holds a key.
    const QHash<QString, int> listed
        = { { u"MAIN"_s, 91 },      { u"SOFTSETUP"_s, 25 }, { u"Communication"_s, 6 }, { u"History"_s, 10 },
            { u"BMSSETUP"_s, 103 }, { u"BMSLOG"_s, 13 },    { u"BMSCONTROL"_s, 43 },   { u"PUBLIC"_s, 7 },
            { u"PUBLIC1"_s, 26 },   { u"OVERVIEW"_s, 28 } };
    for (const QString &file : { u"China.INI"_s, u"English.INI"_s }) {
        for (const auto &section : LanguageKeys::captionSections()) {
            const QString name = QLatin1String(section.name);
            QTest::addRow("%s %s", qPrintable(file), section.name)
                << file << name << listed.value(name) << false;
        }
        for (const auto &section : LanguageKeys::stateSections()) {
            const QString name = QLatin1String(section.name);
            QTest::addRow("%s %s", qPrintable(file), section.name)
                << file << name << listed.value(name) << true;
        }
    }
}

void TestLanguage::shippedFilesHoldEveryKey()
{
    QFETCH(QString, file);
    QFETCH(QString, section);
    QFETCH(int, expectedKeys);
    QFETCH(bool, stateTexts);

    const auto sections = stateTexts ? LanguageKeys::stateSections() : LanguageKeys::captionSections();
    QStringList keys;
    for (const auto &s : sections) {
        if (QLatin1String(s.name) == section) {
            for (const char *key : s.keys)
                keys.append(QLatin1String(key));
        }
    }
    QCOMPARE(keys.size(), expectedKeys);
    // A set drops repeats, so a key listed twice makes it smaller than the list.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // GBK suits the English file too, since ASCII characters have the same bytes in it.
    const IniFile ini(dataDir() + u'/' + file, IniFile::Encoding::Gbk);
    QVERIFY(ini.exists());
    // Missing keys are collected first, so one failure names them all.
    QStringList missing;
    for (const QString &key : keys) {
        if (!ini.hasKey(section, key))
            missing.append(key);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
    if (stateTexts) {
        // The state texts end up in a database column 20 characters wide.
        for (const QString &key : keys) {
            const QString text = ini.readString(section, key);
            // size() counts UTF-16 units, so 充电 takes 2 of the 20.
            QVERIFY2(!text.isEmpty() && text.size() <= 20, qPrintable(key + u'=' + text));
        }
    }
}

void TestLanguage::englishFileIsPlainAscii()
{
    QFile file(dataDir() + u"/English.INI"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Where char is signed, 0x81 would be -127 and pass the comparison; the cast makes it 129. The
    // message gives the offset, counted from 0.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        QVERIFY2(quint8(bytes.at(i)) < 0x80, qPrintable(u"byte %1"_s.arg(i)));
}

// Besides plain texts, the rows hold cases a reader could spoil: two blanks at each end, a blank
// inside, a plus sign and a degree sign.
void TestLanguage::chineseFileDecodesFromGbk_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("search button") << u"MAIN"_s << u"BtnSearDevice"_s << u"查找设备"_s;
    QTest::newRow("hint") << u"MAIN"_s << u"BtnSearDeviceHint"_s
                          << u"如有设备更新，请通过查找设备来更新列表"_s;
    QTest::newRow("tab keeps its blanks") << u"MAIN"_s << u"cxTabSheet4"_s << u"  BMS实时监控  "_s;
    QTest::newRow("degree sign") << u"MAIN"_s << u"MM4Group"_s << u"温度信息(°C)"_s;
    QTest::newRow("start") << u"MAIN"_s << u"BtnStart1"_s << u"开始监控"_s;
    QTest::newRow("stop") << u"MAIN"_s << u"BtnStart2"_s << u"停止监控"_s;
    QTest::newRow("plus sign") << u"BMSSETUP"_s << u"C1024"_s << u"预充+充电过流后限流"_s;
    QTest::newRow("inner blank") << u"BMSCONTROL"_s << u"BCLabelTime"_s << u"BMS 时间"_s;
    QTest::newRow("state") << u"PUBLIC"_s << u"Status1"_s << u"充电"_s;
}

void TestLanguage::chineseFileDecodesFromGbk()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // No name is passed, so this also checks that the default is Chinese.
    const Language language(dataDir());
    QVERIFY(language.isChinese());
    QCOMPARE(language.text(section, key), expected);
}

void TestLanguage::missingFileGivesEmptyTexts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Language language(dir.path(), u"English"_s);
    // The path is built from directory, name and ending even though no such file exists yet.
    QCOMPARE(language.filePath(), dir.path() + u"/English.INI"_s);
    QCOMPARE(language.text(u"MAIN"_s, u"BtnStart1"_s), QString());
    QCOMPARE(language.text(u"PUBLIC"_s, u"Status0"_s), QString());

    QVERIFY(QFile::copy(dataDir() + u"/English.INI"_s, dir.filePath(u"English.INI"_s)));
    // The file is there now, but Language keeps what it had and needs reload() to pick up a change
    // under the same name.
    QCOMPARE(language.text(u"MAIN"_s, u"BtnStart1"_s), QString());
    language.reload();
    QVERIFY(!language.text(u"MAIN"_s, u"BtnStart1"_s).isEmpty());

    // The name is case-sensitive: "china" is neither Chinese nor a file here.
    language.setName(u"china"_s);
    QVERIFY(!language.isChinese());
    // The directory holds English.INI alone, so this name finds no file even where the file system
    // ignores case. setName needs no reload: the English text is already gone.
    QCOMPARE(language.text(u"MAIN"_s, u"BtnStart1"_s), QString());
}

void TestLanguage::garbageFileDoesNotBreakAnything()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 0x81 opens a two-byte GBK character, but 0x20 cannot be its second byte, so U+FFFD has to
    // take its place in the text.
    QByteArray bytes = "[MAIN]\r\nBtnSearDevice=ok\x81\x20\xFF\r\n";
    // The noise is computed, so a failure can be repeated. The factor is odd, so the low byte runs
    // through all 256 values (13, 252, 235 and so on) before repeating. The 8192 bytes hold each
    // value 32 times, line breaks, brackets and zero bytes included.
    for (int i = 0; i < 8192; ++i)
        bytes.append(char((i * 7919 + 13) % 256));
    QVERIFY(writeAll(dir.filePath(u"Noise.INI"_s), bytes));

    const Language language(dir.path(), u"Noise"_s);
    QVERIFY(language.text(u"MAIN"_s, u"BtnSearDevice"_s).startsWith(u"ok\uFFFD"_s));
    const auto window = buildWindow();
    applyLanguage(window.get(), language);
    QVERIFY(caption(window.get(), u"BtnSearDevice"_s).startsWith(u"ok"_s));
}

void TestLanguage::pick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("China") << u"China"_s << u"没有选择设备！"_s;
    QTest::newRow("English") << u"English"_s << u"no Select Device！"_s;
    QTest::newRow("lower case china") << u"china"_s << u"no Select Device！"_s;
    // An empty name is not the same as leaving the argument out: it gives the second text, while
    // the default is Chinese.
    QTest::newRow("empty") << QString() << u"no Select Device！"_s;
}

void TestLanguage::pick()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const Language language(dataDir(), name);
    // The order matters: the Chinese text comes first.
    QCOMPARE(language.pick({ u"没有选择设备！"_s, u"no Select Device！"_s }), expected);
}

void TestLanguage::applySetsCaptions_data()
{
    QTest::addColumn<QString>("languageName");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    struct Row
    {
        const char *control;
        const char *section;
        const char *key;
    };
    // A plain lookup by control name would miss some of these: CellDIF takes CellDif, PG13 takes
    // PC13, and PCTIME shares the text of its group box BCTIME. The 31 rows run once per language,
    // which makes 62 runs.
    const Row rows[] = {
        { "BtnSearDevice", "MAIN", "BtnSearDevice" },
        { "cxTabSheet4", "MAIN", "cxTabSheet4" },
        { "MM1Group", "MAIN", "MM1Group" },
        { "MM1LabelModel", "MAIN", "MM1LabelModel" },
        { "MASP1", "MAIN", "MASP1" },
        { "CellDIF", "MAIN", "CellDif" },
        { "ADDCOM", "MAIN", "ADDCOM" },
        { "DELADD", "MAIN", "DELADD" },
        { "cxTabSheet3", "BMSSETUP", "cxTabSheet3" },
        { "PC1", "BMSSETUP", "PC1" },
        { "PG13", "BMSSETUP", "PC13" },
        { "PG15", "BMSSETUP", "PC15" },
        { "C1020", "BMSSETUP", "C1020" },
        { "BCTIME", "BMSCONTROL", "BCTIME" },
        { "PCTIME", "BMSCONTROL", "BCTIME" },
        { "B170A", "BMSCONTROL", "B170A" },
        { "B3137A", "BMSCONTROL", "B170A" },
        { "BTN42A", "BMSCONTROL", "B170A" },
        { "BTN47A", "BMSCONTROL", "B170A" },
        { "BTN49A", "BMSCONTROL", "B170A" },
        { "BtnGetSwich", "BMSCONTROL", "B170A" },
        { "B170B", "BMSCONTROL", "B170B" },
        { "B3137B", "BMSCONTROL", "B170B" },
        { "BTN42B", "BMSCONTROL", "B170B" },
        { "BTN47B", "BMSCONTROL", "B170B" },
        { "BTN49B", "BMSCONTROL", "B170B" },
        { "BtnSwitchSET", "BMSCONTROL", "B170B" },
        { "cxTabSheet7", "BMSCONTROL", "cxTabSheet7" },
        { "cxTabSheet6", "BMSLOG", "cxTabSheet6" },
        { "cxTabSheet1", "SOFTSETUP", "cxTabSheet1" },
        { "SSVERCHANG", "SOFTSETUP", "SSVERCHANG" },
    };
    for (const QString &language : { u"China"_s, u"English"_s }) {
        for (const Row &row : rows) {
            QTest::addRow("%s %s", qPrintable(language), row.control)
                << language << QString::fromLatin1(row.control) << QString::fromLatin1(row.section)
                << QString::fromLatin1(row.key);
        }
    }
}

void TestLanguage::applySetsCaptions()
{
    QFETCH(QString, languageName);
    QFETCH(QString, control);
    QFETCH(QString, section);
    QFETCH(QString, key);

    const Language language(dataDir(), languageName);
    const QString expected = language.text(section, key);
    // An absent key would leave both sides of the comparison empty, and the test would pass
    // without proving anything.
    QVERIFY(!expected.isEmpty());
    const auto window = buildWindow();
    applyLanguage(window.get(), language);
    QCOMPARE(caption(window.get(), control), expected);
    QCOMPARE(toolTip(window.get(), u"BtnSearDevice"_s), language.text(u"MAIN"_s, u"BtnSearDeviceHint"_s));
    // The two language choices keep their own names whichever file is in use.
    QCOMPARE(caption(window.get(), u"RC1"_s), u"中文"_s);
    QCOMPARE(caption(window.get(), u"RC2"_s), u"English"_s);
}

void TestLanguage::startButtonsFollowTheirTag_data()
{
    QTest::addColumn<QString>("languageName");
    QTest::addColumn<int>("tag");

    for (const QString &language : { u"China"_s, u"English"_s }) {
        QTest::addRow("%s idle", qPrintable(language)) << language << 0;
        QTest::addRow("%s running", qPrintable(language)) << language << 1;
    }
}

void TestLanguage::startButtonsFollowTheirTag()
{
    QFETCH(QString, languageName);
    QFETCH(int, tag);

    // Applied once in the other language, then switched while the state changed.
    Language language(dataDir(), languageName == u"China" ? u"English"_s : u"China"_s);
    const auto window = buildWindow();
    applyLanguage(window.get(), language);
    // The tags change between the two calls of applyLanguage, so the second call has to read them
    // afresh.
    window->findChild<QWidget *>(u"BtnStart"_s)->setProperty("tag", tag);
    window->findChild<QWidget *>(u"BtnStartBMS"_s)->setProperty("tag", tag);
    language.setName(languageName);
    applyLanguage(window.get(), language);

    // Tag 1 leads to BtnStart2 and BtnStartBMS2, tag 0 to the keys ending in 1. The second pair
    // lives in section BMSLOG.
    const QString monitor = language.text(u"MAIN"_s, tag == 1 ? u"BtnStart2"_s : u"BtnStart1"_s);
    const QString download = language.text(u"BMSLOG"_s, tag == 1 ? u"BtnStartBMS2"_s : u"BtnStartBMS1"_s);
    QVERIFY(!monitor.isEmpty() && !download.isEmpty());
    // With equal start and stop texts, the comparison below could not tell a wrong choice from a
    // right one.
    QVERIFY(language.text(u"MAIN"_s, u"BtnStart1"_s) != language.text(u"MAIN"_s, u"BtnStart2"_s));
    QCOMPARE(caption(window.get(), u"BtnStart"_s), monitor);
    QCOMPARE(caption(window.get(), u"BtnStartBMS"_s), download);
}

void TestLanguage::emptyOrMissingTextEmptiesTheCaption()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(
        writeAll(dir.filePath(u"Sparse.INI"_s),
                 GbkCodec::encode(u"[MAIN]\nBtnSearDevice=\nMM1Group=模块信息\n[BMSCONTROL]\nB170A=\n"_s)));
    const Language language(dir.path(), u"Sparse"_s);
    const auto window = buildWindow();
    applyLanguage(window.get(), language);

    QCOMPARE(caption(window.get(), u"MM1Group"_s), u"模块信息"_s);
    // BtnSearDevice has an entry without text, and so has BtnGetSwich through B170A. The other
    // five have no entry, and for PG13 even the section BMSSETUP is absent. Each caption has to go
    // from "designed" to empty.
    for (const QString &control : { u"BtnSearDevice"_s, u"BtnGetSwich"_s, u"MM1LabelModel"_s,
                                    u"cxTabSheet4"_s, u"BtnStart"_s, u"ADDCOM"_s, u"PG13"_s })
        QCOMPARE(caption(window.get(), control), QString());
    QCOMPARE(toolTip(window.get(), u"BtnSearDevice"_s), QString());
    // This caption stays although the file has no entry for it.
    QCOMPARE(caption(window.get(), u"RC1"_s), u"中文"_s);
}

// Widgets need a QApplication, which this macro creates. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
