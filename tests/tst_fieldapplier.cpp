/*
 * Checks how decoded field updates reach the widgets of a page, which are found by object name. A
 * small page is built in a state that differs from what the updates ask for, the updates are
 * applied, and the widgets are read back. The same list goes through both an applier object, which
 * remembers widgets between calls, and the one-off static call, and both must give the same
 * result. Further tests change the widget tree behind the remembered widgets and check the red
 * marking by itself.
 */
#include "ui/common/FieldApplier.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// A small page: nested group boxes as on the real pages.
struct Page
{
    // The other widgets are descendants of root, so they are deleted with it and the pointers need
    // no clean-up.
    QWidget root;
    QLineEdit *pe113;
    QLineEdit *serial;
    QLabel *clock;
    QList<QRadioButton *> modes;
    QCheckBox *s40o1;
    QCheckBox *s40o2;

    Page()
    {
        auto *params = new QGroupBox(&root);
        pe113 = new QLineEdit(params);
        pe113->setObjectName(QStringLiteral("PE113"));
        // Starts red so that the parameter update has a marking to take away.
        FieldApplier::setFieldRed(pe113, true);
        serial = new QLineEdit(&root);
        serial->setObjectName(QStringLiteral("SerialNO2"));
        clock = new QLabel(&root);
        clock->setObjectName(QStringLiteral("BMSDateTime"));
        auto *group = new QGroupBox(params);
        // Makes C1020 to C1024. Radio buttons with the same parent exclude each other, so checking
        // one unchecks the rest.
        for (int i = 0; i < 5; ++i) {
            auto *b = new QRadioButton(group);
            b->setObjectName(QStringLiteral("C102%1").arg(i));
            modes << b;
        }
        modes[0]->setChecked(true);
        auto *switches = new QGroupBox(&root);
        s40o1 = new QCheckBox(switches);
        s40o1->setObjectName(QStringLiteral("S40O1"));
        s40o2 = new QCheckBox(switches);
        s40o2->setObjectName(QStringLiteral("S40O2"));
        // The ticks start as the reverse of what decoded() asks for, and both boxes start
        // disabled, so an update that does nothing is noticed.
        s40o2->setChecked(true);
        s40o1->setEnabled(false);
        s40o2->setEnabled(false);
    }
};

// The order matters: C1020, C1021 and C1023 are all checked in turn, and the last one stays.
// NoSuchField matches no widget, and the entries after it must still be applied.
FieldUpdates decoded()
{
    return {
        FieldUpdate::textUpdate(QStringLiteral("BMSDateTime"), QStringLiteral("2023-01-21 07:42:15")),
        FieldUpdate::checkUpdate(QStringLiteral("C1020"), true),
        FieldUpdate::checkUpdate(QStringLiteral("C1021"), true),
        FieldUpdate::checkUpdate(QStringLiteral("C1023"), true),
        FieldUpdate::checkEnableUpdate(QStringLiteral("S40O1"), true),
        FieldUpdate::checkEnableUpdate(QStringLiteral("S40O2"), false),
        FieldUpdate::textUpdate(QStringLiteral("NoSuchField"), QStringLiteral("x")),
        FieldUpdate::parameterUpdate(QStringLiteral("PE113"), QStringLiteral("3.650")),
        FieldUpdate::textUpdate(QStringLiteral("SerialNO2"), QStringLiteral("SN01")),
    };
}

} // namespace

class tst_FieldApplier : public QObject
{
    Q_OBJECT

private slots:
    void appliesUpdates_data();
    void appliesUpdates();
    void cacheFollowsTheWidgetTree();
    void redMarking();
};

void tst_FieldApplier::appliesUpdates_data()
{
    QTest::addColumn<bool>("cached");
    QTest::newRow("cached applier") << true;
    QTest::newRow("one-off") << false;
}

void tst_FieldApplier::appliesUpdates()
{
    QFETCH(bool, cached);
    Page page;
    FieldApplier applier(&page.root);
    for (int round = 0; round < 2; ++round) { // the second round runs on a warm cache
        if (cached)
            applier.apply(decoded());
        else
            FieldApplier::apply(&page.root, decoded());

        QCOMPARE(page.clock->text(), QStringLiteral("2023-01-21 07:42:15"));
        QCOMPARE(page.pe113->text(), QStringLiteral("3.650"));
        QVERIFY(!FieldApplier::isFieldRed(page.pe113));
        QCOMPARE(page.serial->text(), QStringLiteral("SN01"));
        QVERIFY(page.modes[3]->isChecked());
        // Exactly one button stays checked although three updates asked for it.
        QCOMPARE(std::count_if(page.modes.begin(), page.modes.end(), [](auto *b) { return b->isChecked(); }),
                 1);
        QVERIFY(page.s40o1->isEnabled() && page.s40o1->isChecked());
        // The value false sets the tick, not the enabling: the box is enabled but unchecked.
        QVERIFY(page.s40o2->isEnabled() && !page.s40o2->isChecked());

        // Puts back the red marking and the first button, so the second round has to change them
        // again.
        FieldApplier::setFieldRed(page.pe113, true);
        page.modes[0]->setChecked(true);
    }
    // A plain text update leaves the marking alone.
    FieldApplier::apply(&page.root,
                        { FieldUpdate::textUpdate(QStringLiteral("PE113"), QStringLiteral("1")) });
    QVERIFY(FieldApplier::isFieldRed(page.pe113));
}

void tst_FieldApplier::cacheFollowsTheWidgetTree()
{
    Page page;
    FieldApplier applier(&page.root);
    // Fills the cache before the tree changes.
    applier.apply(decoded());

    // A field created after the first apply, and one replaced by a new widget of the same name.
    auto *late = new QLineEdit(&page.root);
    late->setObjectName(QStringLiteral("PE101"));
    // The cache may still refer to this widget, so the next apply must reach the replacement and
    // not the deleted one.
    delete page.serial;
    auto *replacement = new QLineEdit(&page.root);
    replacement->setObjectName(QStringLiteral("SerialNO2"));

    applier.apply({ FieldUpdate::textUpdate(QStringLiteral("PE101"), QStringLiteral("100.5")),
                    FieldUpdate::textUpdate(QStringLiteral("SerialNO2"), QStringLiteral("SN02")) });
    QCOMPARE(late->text(), QStringLiteral("100.5"));
    QCOMPARE(replacement->text(), QStringLiteral("SN02"));

    // With no root there is nothing to search, and applying must simply do nothing, in both forms.
    FieldApplier gone(nullptr);
    gone.apply(decoded());
    FieldApplier::apply(nullptr, decoded());
}

void tst_FieldApplier::redMarking()
{
    QLineEdit field;
    QVERIFY(!FieldApplier::isFieldRed(&field));
    FieldApplier::setFieldRed(&field, true);
    QVERIFY(FieldApplier::isFieldRed(&field));
    QCOMPARE(field.styleSheet(), QStringLiteral("background-color: rgb(255,0,0);"));
    FieldApplier::setFieldRed(&field, false);
    QVERIFY(!FieldApplier::isFieldRed(&field));
    // Removing the marking leaves no style sheet behind.
    QVERIFY(field.styleSheet().isEmpty());
    // A null field counts as not red, and marking it has no effect.
    QVERIFY(!FieldApplier::isFieldRed(nullptr));
    FieldApplier::setFieldRed(nullptr, true);
}

// Widgets need a full QApplication, which this main function creates.
QTEST_MAIN(tst_FieldApplier)
#include "tst_fieldapplier.moc"
