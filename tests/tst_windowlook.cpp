/*
 * Qt Test cases that judge the main window by what is really drawn: whether texts fit, which
 * colours the buttons have, which columns and status panels are in view. Most tests build a fresh
 * SimWindowFixture, show its window and wait until it is exposed, because layout, visibility and
 * grabbed pixels are measured only after that. Pack data gets in by asking a SimPack for a raw
 * Modbus reply and passing it to the fixture's decode with a matching PendingRequest. The helpers
 * above the class do the measuring: textRoom finds the space for a text, clippingAncestor looks
 * for a container that cuts a widget off, and clippedTexts turns both into readable failure lines.
 */
#include "link/ModbusFrame.h"
#include "pack/RegisterMap.h"
#include "tests/Screenshots.h"
#include "tests/SimWindowFixture.h"
#include "ui/common/StatusPanel.h"
#include "ui/common/TWait_Form.h"
#include "ui/common/WindowStyle.h"
#include "ui/overview/OverviewModel.h"
#include "ui/overview/OverviewPage.h"
#include "ui/params/TLoginForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

// A long path on purpose, so that texts and columns showing the port are tested near their limits.
// Other tests vary a few characters in its middle.
const QString Port = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_qs;

QStringList linesOf(const QString &text)
{
    return text.split(u'\n');
}

// Measured line by line, because horizontalAdvance does not start a new line at a line break and
// would add the lines together.
int widestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : linesOf(text))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The text as a button draws it: "&&" is one ampersand, a single "&" marks the shortcut and is not drawn.
QString drawnButtonText(QString text)
{
    // The doubled ampersand is parked as a control character while the single ones are removed, so
    // the order matters. "Save && &Exit" becomes "Save \x01 &Exit", then "Save \x01 Exit", then
    // "Save & Exit".
    text.replace(u"&&"_qs, QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Where the widget can draw its text, less than which the text is cut off; empty when it shows no
// text of its own (pictures, wrapped or rich text, passwords).
std::optional<QRect> textRoom(QWidget *widget, QString *text)
{
    // Each branch handles one widget class and returns a rectangle in the widget's own
    // coordinates. The text is meaningful only when a rectangle comes back, as some branches fill
    // it in before they give up.
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull() || label->movie()
            || Qt::mightBeRichText(label->text()))
            return std::nullopt;
        *text = label->text();
        // As the label paints: the margin all round, the indent on the side it is aligned to.
        const int margin = label->margin();
        QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        int indent = label->indent();
        // A negative indent means none was set. With a frame it becomes half the width of an "x"
        // less the margin already taken off; without a frame it stays negative and the block below
        // is skipped.
        if (indent < 0 && label->frameWidth() > 0)
            indent = label->fontMetrics().horizontalAdvance(u'x') / 2 - margin;
        if (indent > 0) {
            // In a right-to-left layout, left and right alignment swap unless the alignment is
            // absolute, so the visual side is needed to know which edge loses the indent. Centred
            // text matches none of the sides and keeps the whole room.
            const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
            if (align & Qt::AlignLeft)
                room.setLeft(room.left() + indent);
            if (align & Qt::AlignRight)
                room.setRight(room.right() - indent);
            if (align & Qt::AlignTop)
                room.setTop(room.top() + indent);
            if (align & Qt::AlignBottom)
                room.setBottom(room.bottom() - indent);
        }
        return room;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return std::nullopt;
        *text = drawnButtonText(button->text());
        // The style is asked with the same kind of option a button paints with, so padding from a
        // style sheet and the check or radio indicator are taken off the room.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        // Other button classes, such as tool buttons, have no matching contents element here and
        // are left out of the check.
        if (qobject_cast<QCheckBox *>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton *>(button))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton *>(button))
            return std::nullopt;
        QRect room = button->style()->subElementRect(element, &option, button);
        // The icon shares the contents rectangle with the text. An icon 16 pixels wide takes 20
        // from the text, 4 of them as the gap.
        if (!button->icon().isNull())
            room.setLeft(room.left() + button->iconSize().width() + 4);
        return room;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        *text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        // An empty field is measured by its placeholder. Other echo modes don't draw the text as
        // it is stored, so its width would say nothing.
        if (text->isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return std::nullopt;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        // The style takes the frame off the contents by this width, so a field without a frame
        // must pass 0 to get its full room.
        option.lineWidth
            = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QMargins margins = edit->textMargins();
        // The line edit keeps two pixels free on either side of its text.
        return edit->style()
            ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
            .adjusted(margins.left() + 2, margins.top(), -margins.right() - 2, -margins.bottom());
    }
    return std::nullopt;
}

// The first container that cuts the widget off, if any.
QWidget *clippingAncestor(QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // The widget's rectangle is mapped into each ancestor's coordinates in turn, since it can
        // fit its direct parent and still stick out of a container further up. The window itself
        // is tested before the loop stops there.
        if (!ancestor->rect().contains(QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size())))
            return ancestor;
        if (ancestor->isWindow())
            break;
    }
    return nullptr;
}

// Every visible label, button and line edit of the window whose text does not fit, by font metrics,
// or that lies partly outside what contains it.
QStringList clippedTexts(QWidget *window)
{
    QStringList clipped;
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Widgets on tab pages that are not current count as invisible, so the caller has to
        // switch through the pages. The second test leaves out the contents of dialogs that are
        // children of this window.
        if (!widget->isVisible() || widget->window() != window)
            continue;
        QString text;
        const std::optional<QRect> room = textRoom(widget, &text);
        // A widget without measurable text is skipped altogether, so its position is not checked
        // against its containers either.
        if (!room)
            continue;
        const QFontMetrics metrics = widget->fontMetrics();
        const int width = widestLine(metrics, text);
        const int height = int(linesOf(text).size()) * metrics.height();
        // Width has no tolerance, while height may exceed the room by one pixel. Two lines at a
        // font height of 15 need 30 and pass in a room of 29, but not in one of 28.
        if (width > room->width() || height > room->height() + 1) {
            clipped << QStringLiteral("%1 %2 \"%3\": text %4x%5, room %6x%7")
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                text)
                           .arg(width)
                           .arg(height)
                           .arg(room->width())
                           .arg(room->height());
        }
        // Independent of the size check above, so one widget can give two entries: its text too
        // large and the widget itself cut off.
        if (QWidget *ancestor = clippingAncestor(widget))
            clipped << QStringLiteral("%1 %2 \"%3\": cut off by %4")
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                text, ancestor->objectName());
    }
    return clipped;
}

// A live reply of a discharging pack, with the simulator's values otherwise.
void showDischargingPack(SimWindowFixture &f)
{
    SimPack pack(1);
    pack.setLiveFrozen(true);
    pack.setReg(RegisterMap::StatusWord, 2);
    // The register holds 16 bits, so the negative current is stored as two's complement: 65536 -
    // 12345 = 53191.
    pack.setReg(RegisterMap::Current, quint16(-12345));
    const std::optional<QByteArray> reply = pack.handle(ModbusFrame::readRequest(1, 0, 39));
    QVERIFY(reply);
    // The request must describe the reply being decoded: 39 holding registers from 0 at address 1.
    // The 83 is the length of such an RTU reply: address, function and byte count, 39 x 2 data
    // bytes, and two bytes of CRC.
    f.decode(*reply, PendingRequest { ModbusFrame::ReadHolding, 0, 39, 1, 83 }, Port);
}

// Reads the colour from a rendering of the widget, not from its palette, so style sheet rules for
// default and hover states count.
QColor buttonFace(QPushButton *button)
{
    // Inside the border, beside the text.
    return button->grab().toImage().pixelColor(3, button->height() / 2);
}

} // namespace

// The _data slots supply the rows for the test of the same name, which runs once per row with its
// own fixture.
class tst_WindowLook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textsFitEveryPage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QSize>("size");
        QTest::newRow("Chinese, design size") << false << QSize(1180, 633);
        QTest::newRow("English, design size") << true << QSize(1180, 633);
        QTest::newRow("Chinese, 1400 x 900") << false << QSize(1400, 900);
        QTest::newRow("English, 1400 x 900") << true << QSize(1400, 900);
    }

    void textsFitEveryPage()
    {
        QFETCH(bool, english);
        QFETCH(QSize, size);
        SimWindowFixture f;
        f.display(Port, 1);
        f.tree().addPackNode(f.tree().addPortNode(Port), u"Pack1"_qs);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // Checks the size the window takes by itself before any other is forced on it; the
        // design-size rows then leave it alone.
        QCOMPARE(f.window->size(), QSize(1180, 633));
        // As a desktop that forces another size would.
        if (size != f.window->size())
            f.window->setFixedSize(size);
        // The language is switched by clicking as a user would, on a window already built and
        // shown, so the texts measured are those left after a live change.
        f.find<QRadioButton>(english ? u"RC2"_qs : u"RC1"_qs)->click();
        QCOMPARE(f.ctx().language().isChinese(), !english);
        showDischargingPack(f);
        // Shows that the reply was decoded and the state text follows the language; without it the
        // measuring could pass on fields never filled.
        QCOMPARE(f.find<QLineEdit>(u"MMStatus"_qs)->text(), english ? u"Discharging"_qs : u"放电"_qs);
        // The clock fields as the clock tick and a clock read fill them.
        for (const QString &clock : { u"EditSetTime"_qs, u"BMSDateTime"_qs })
            f.find<QLineEdit>(clock)->setText(u"2024-12-28 23:59:58"_qs);

        QTabWidget *pages = f.window->pageControl();
        QStringList clipped;
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            // Lets the newly current page finish its pending layout before its widgets are
            // measured.
            QCoreApplication::processEvents();
            for (const QString &text : clippedTexts(f.window.get()))
                clipped << pages->widget(i)->objectName() + u": "_qs + text;
            // Every tab whole in the bar, none behind scroll arrows.
            const QTabBar *bar = pages->tabBar();
            // A scrolled bar gives the first tab a negative left edge. QRect::right() is the last
            // pixel inside, so in a bar 600 wide a last tab ending at 599 fits and one ending at
            // 600 does not.
            if (bar->tabRect(0).left() < 0 || bar->tabRect(bar->count() - 1).right() >= bar->width())
                clipped << QStringLiteral("%1: tabs %2 wide in a bar of %3")
                               .arg(pages->widget(i)->objectName())
                               .arg(bar->sizeHint().width())
                               .arg(bar->width());
        }
        // Entries carry the page name, so a clipped text outside the pages is listed under each
        // differently named page; only identical lines are merged.
        clipped.removeDuplicates();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    void buttonColours()
    {
        SimWindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // The resting colour is compared before the pointer is moved onto the button, as hovering
        // changes it.
        auto *search = f.find<QPushButton>(u"BtnSearDevice"_qs);
        QCOMPARE(buttonFace(search), WindowStyle::ButtonColor);

        f.window->pageControl()->setCurrentIndex(6);
        auto *settingsButton = f.window->pageControl()->widget(6)->findChild<QPushButton *>();
        QVERIFY(settingsButton);
        QCOMPARE(buttonFace(settingsButton), WindowStyle::SettingsButtonColor);

        // The password prompt's OK is a default button; like every dialog of the window it has its sheet.
        TLoginForm login(true, f.window.get());
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        auto *ok = login.findChild<QPushButton *>(u"BtnOK"_qs);
        QVERIFY(ok->isDefault());
        QCOMPARE(buttonFace(ok), WindowStyle::DefaultButtonColor);
        login.hide();

        // The hover state arrives through the event loop, so the test waits until the button knows
        // the pointer is over it before grabbing its colour.
        QTest::mouseMove(search, search->rect().center());
        QTRY_VERIFY(search->underMouse());
        QCOMPARE(buttonFace(search), WindowStyle::HoverButtonColor);
    }

    void lineBreaksShown()
    {
        // Declared before the form, so the directory is removed only after the form is destroyed.
        QTemporaryDir dir;
        TWait_Form wait(dir.path() + u'/', false);
        QCOMPARE(
            wait.findChild<QLabel *>(u"TT1"_qs)->text(),
            u"If the initialization time is too long,\n disable the unused COM port in device manager"_qs);
    }

    void plainMessagesHaveNoIcon()
    {
        SimWindowFixture f;
        QList<QMessageBox::Icon> icons;
        // The responder answers in place of a message box, so it has to be set before the click.
        // It records text and icon together, and the one-element lists compared below also prove
        // that exactly one message came.
        f.ctx().dialogs().setResponder(
            [&](const QString &text, QMessageBox::Icon icon, QMessageBox::StandardButtons) {
                f.messages << text;
                icons << icon;
                return QMessageBox::Ok;
            });
        f.find<QPushButton>(u"BtnMemoSave"_qs)->click();
        QCOMPARE(f.messages, QStringList { u"Data Save to work_Communication.txt OK!"_qs });
        QCOMPARE(icons, QList { QMessageBox::NoIcon });
    }

    // The overview at the design size: every column in view without scrolling, in either language, with
    // long port names, many alarms and large counts. Saved as a picture when CELLVANE_SHOTS names a folder.
    void overviewColumnsInView_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese") << false;
        QTest::newRow("English") << true;
    }

    void overviewColumnsInView()
    {
        QFETCH(bool, english);
        SimWindowFixture f;
        f.setEnglish(english);
        auto *page = f.window->findChild<OverviewPage *>();
        QVERIFY(page);
        const QString other = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BJ-if00-port0"_qs;
        const QList<int> addresses { 1, 2, 3, 4, 5, 6, 7, 8 };
        f.addToTree(Port, addresses, true);
        f.addToTree(other, addresses, true);
        SimPack pack(1);
        pack.setLiveFrozen(true);
        // Sets all 16 bits of both words, which gives the alarm and protection columns the longest
        // texts these registers can cause.
        pack.setReg(RegisterMap::AlarmWord, 0xffff);
        pack.setReg(RegisterMap::ProtectionWord, 0xffff);
        pack.setReg(RegisterMap::Current, quint16(-12345));
        const std::optional<QByteArray> reply = pack.handle(ModbusFrame::readRequest(1, 0, 39));
        QVERIFY(reply);
        f.decode(*reply, PendingRequest { ModbusFrame::ReadHolding, 0, 39, 1, 83 }, Port);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->pageControl()->setCurrentWidget(page);
        QCoreApplication::processEvents();
        // Called once the page is current and laid out, because the columns are to fit the
        // viewport's real width.
        page->fitColumns();
        QTableView *grid = page->grid();
        saveShot(f.window.get(), english ? u"overview-en"_qs : u"overview-zh"_qs);
        const int last = grid->model()->columnCount() - 1;
        // The right edge of the last column, in viewport coordinates, must not pass the viewport's
        // width. The scroll bar check below confirms the same from the view's side.
        QVERIFY2(grid->columnViewportPosition(last) + grid->columnWidth(last) <= grid->viewport()->width(),
                 qPrintable(QStringLiteral("columns %1 wide in a view of %2")
                                .arg(grid->columnViewportPosition(last) + grid->columnWidth(last))
                                .arg(grid->viewport()->width())));
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
        // Only the texts are cut (whole in their tooltips), never a figure or its title.
        const QList<int> texts { OverviewModel::Port, OverviewModel::Model, OverviewModel::State,
                                 OverviewModel::Alarms, OverviewModel::Protections };
        for (int c = 0; c <= last; ++c) {
            if (grid->isColumnHidden(c) || texts.contains(c))
                continue;
            // QTableView redeclares sizeHintForColumn as protected, while it is public in
            // QAbstractItemView. The cast makes the call possible, and being virtual it still runs
            // the table's version. A column needs the wider of its cells and its title.
            const int needed = qMax(static_cast<QAbstractItemView *>(grid)->sizeHintForColumn(c),
                                    grid->horizontalHeader()->sectionSizeHint(c));
            QVERIFY2(grid->columnWidth(c) >= needed, qPrintable(QString::number(c)));
        }
        QCOMPARE(grid->model()->index(0, OverviewModel::Port).data(Qt::ToolTipRole).toString(), Port);
    }

    // Ports whose paths differ only in the middle look different in the narrow tree; the whole path is the
    // tooltip.
    void portNodesTellPortsApart()
    {
        SimWindowFixture f;
        // The first two paths differ in a single character, the hardest case for a shortened text;
        // the third differs in several.
        const QStringList ports { Port, u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BJ-if00-port0"_qs,
                                  u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A7Q02C11-if00-port0"_qs };
        QList<QTreeWidgetItem *> nodes;
        for (const QString &port : ports)
            nodes << f.tree().addPortNode(port);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        saveShot(&f.tree(), u"port-tree"_qs);
        // Grabs the viewport and not the whole tree, because visualItemRect gives viewport
        // coordinates and a frame or header would shift the cut-outs.
        const QImage tree = f.tree().viewport()->grab().toImage();
        QList<QImage> drawn;
        for (QTreeWidgetItem *node : nodes) {
            QCOMPARE(node->toolTip(0), ports.at(nodes.indexOf(node)));
            drawn << tree.copy(f.tree().visualItemRect(node));
        }
        QVERIFY(drawn.at(0) != drawn.at(1));
        QVERIFY(drawn.at(0) != drawn.at(2));
        QVERIFY(drawn.at(1) != drawn.at(2));
    }

    // A pack gone offline shows no green lamp: what it last said is not known to hold any more.
    void offlinePackShowsNoGreen()
    {
        SimWindowFixture f;
        f.display(Port, 1);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        showDischargingPack(f);
        f.page().showOnline(true);
        QWidget *live = f.window->pageControl()->widget(0);
        // Green must be there while the pack is online, or finding none after it goes offline
        // would prove nothing.
        QVERIFY(greenPixels(live) > 0);
        f.page().showOnline(false);
        QCoreApplication::processEvents();
        // Saved before the comparison, so the picture is also there when the check fails.
        saveShot(live, u"live-offline"_qs);
        QCOMPARE(greenPixels(live), 0);
    }

    // A long recording state in the status bar leaves every panel, the clock too, whole in the window.
    void statusBarKeepsTheClock()
    {
        SimWindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        auto *panel1 = f.find<QLabel>(u"BarInfoPanel1"_qs);
        // The long text goes into one panel and a long port error into the status bar before the
        // layout settles, so the panels compete for width at their worst.
        StatusPanel::show(panel1,
                          u"历史记录暂停：数据库无法写入（磁盘已满），已记录的 1234 行在日志文件中等待，"
                          u"磁盘有空间后自动写入数据库"_qs);
        f.ctx().statusBar().setPortState(
            u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:Error!"_qs);
        auto *clock = f.find<QLabel>(u"BarInfoPanel4"_qs);
        clock->setText(u"当前系统时间: 2026-12-17 23:59:58"_qs);
        QCoreApplication::processEvents();
        saveShot(f.window.get(), u"status-bar"_qs);
        for (int i = 0; i < 5; ++i) {
            auto *panel = f.find<QLabel>(u"BarInfoPanel%1"_qs.arg(i));
            QVERIFY2(seenWhole(panel), qPrintable(panel->objectName()));
        }
        // A panel can lie whole inside the window and still be narrower than its text, so the
        // clock's width is compared with its text as well.
        QVERIFY(clock->width() >= clock->fontMetrics().horizontalAdvance(clock->text()));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_WindowLook)
#include "tst_windowlook.moc"
