/*
 * Builds a frameless splash that stays on top, with a picture, a title and a hidden message label
 * laid over it, and later shows it in the middle of the primary screen. The constructor does the
 * whole layout, so showAndPaint only has to place and show a finished window. A picture that
 * cannot be loaded leaves the fixed starting size in force and is reported through `loadError` if
 * the caller gave one.
 */
#include "ui/shell/TLogoForm.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

TLogoForm::TLogoForm(const QString &programDir, QString *loadError, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("LogoForm"));
    resize(549, 341);
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->move(0, 0);
    // No separator is added, so `programDir` has to end with one.
    const QString path = programDir + QStringLiteral("GIF/logo.bmp");
    QPixmap picture;
    if (!picture.load(path) && loadError)
        *loadError = QStringLiteral("Cannot load the picture %1").arg(path);
    m_image->setPixmap(picture);
    m_image->adjustSize();

    m_message = new QLabel(QStringLiteral("正在初化启动系统......."), this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->hide();

    m_title = new QLabel(QStringLiteral("CELLVANE_15-16S V 2.0_Beta"), this);
    m_title->setObjectName(QStringLiteral("lblDW"));
    m_title->move(9, 4);
    QFont titleFont(QStringLiteral("华文琥珀"));
    titleFont.setPixelSize(27);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: rgb(255,0,0); background: transparent;"));
    auto *outline = new QGraphicsDropShadowEffect(m_title);
    outline->setColor(QColor(179, 202, 227));
    outline->setOffset(1, 1);
    outline->setBlurRadius(2);
    m_title->setGraphicsEffect(outline);
    m_title->adjustSize();

    if (!picture.isNull())
        resize(picture.size());
    // Placed last because the distance from the lower edge needs the final height.
    m_message->move(10, height() - 10 - m_message->sizeHint().height());
}

void TLogoForm::showAndPaint()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The event loop's next turn puts it on the screen.
    show();
    repaint();
}
