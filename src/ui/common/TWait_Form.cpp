/*
 * Builds a frameless, fixed-size notice with an animation, a message line, a progress bar and a
 * hint, all placed by hand. The caller shows it with showAndPaint() and then updates the message
 * and the bar while its own work goes on.
 */
#include "ui/common/TWait_Form.h"

#include "ui/common/LanguageApplier.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QScreen>

TWait_Form::TWait_Form(const QString &programDir, bool chinese, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Wait_Form"));
    setWindowTitle(QStringLiteral("Wait Form "));
    setFixedSize(450, 82);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setWindowOpacity(128.0 / 255.0);

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setGeometry(3, 5, 73, 73);
    m_image->setAlignment(Qt::AlignCenter);
    // The folder is joined without a separator, so programDir has to end with one.
    const QString gif = programDir + QStringLiteral("GIF/1.GIF");
    // Without the file the image label stays empty and m_movie stays null.
    if (QFile::exists(gif)) {
        m_movie = new QMovie(gif, QByteArray(), this);
        m_movie->setScaledSize(QSize(73, 73));
        m_image->setMovie(m_movie);
        m_movie->start();
    }
    m_message = new QLabel(QStringLiteral("Read Com Data Please Waiting......"), this);
    m_message->setObjectName(QStringLiteral("lblMsg"));
    m_message->setGeometry(82, 8, 361, 18);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pnProgressBar1"));
    m_progress->setGeometry(82, 30, 361, 18);
    m_progress->setToolTip(QStringLiteral("失败"));
    // Callers step the bar on this scale: a value of 8 fills half of it.
    m_progress->setRange(0, 16);
    m_progress->setTextVisible(false);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("TT1"));
    m_hint->setGeometry(82, 50, 361, 30);
    m_hint->setWordWrap(true);
    m_hint->setText(withLineBreaks(
        chinese ? QStringLiteral("如果初始化时间过长...可在设备管理器中禁用不用的COM端口")
                : QStringLiteral("If the initialization time is too long,\r disable the unused COM port in "
                                 "device manager")));
}

void TWait_Form::setMessage(const QString &text)
{
    m_message->setText(text);
}

void TWait_Form::showAndPaint()
{
    // Subtracting half the window's own size turns the screen's centre into the top-left corner
    // that move() expects.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // Paints at once instead of waiting for the event loop, which a busy caller may not reach for
    // a while.
    repaint();
}
