#include "ui/devices/TForm_AddCom.h"

#include "base/Language.h"
#include "link/PortAddress.h"
#include "link/PortList.h"
#include "settings/ProgramSettings.h"
#include "ui/common/AppContext.h"
#include "ui/devices/DeviceTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

constexpr int NetworkTop = 70;
constexpr int RowStep = 28;

} // namespace

TForm_AddCom::TForm_AddCom(AppContext &context, DeviceTree &tree, QWidget *parent)
    : TAddNodeDialog(context, tree,
                     { QStringLiteral("Form_AddCom"),
                       QSize(257, 107),
                       { QStringLiteral("增加串口"), QStringLiteral("Add Com") },
                       QStringLiteral("COMBOXL"),
                       { QStringLiteral("选择串口"), QStringLiteral("Select Com") },
                       QStringLiteral("COMBOX"),
                       20 },
                     parent)
{
    m_chooser->addItems(PortList::systemPorts(context.settings().extraPorts));
    // findText() matches the whole text, so COM10 is not taken for COM1. Without COM1 the first
    // entry is chosen; in an empty list index 0 selects nothing, and OK then reports the empty
    // name.
    const int com1 = m_chooser->findText(QStringLiteral("COM1"));
    m_chooser->setCurrentIndex(com1 >= 0 ? com1 : 0);
    connect(m_ok, &QPushButton::clicked, this, &TForm_AddCom::BtnOKClick);

    // Taken while the dialog still has its closed size of 257 by 107; showNetwork() computes each
    // height from it, so repeated toggling does not add up.
    m_designSize = size();
    m_network = new QCheckBox(context.pick(QStringLiteral("网络端口"), QStringLiteral("Network port")), this);
    m_network->setObjectName(QStringLiteral("NETPORT"));
    m_network->setGeometry(92, 45, 145, 20);
    const auto row = [this](int index, const MessagePair &caption, QWidget *field, int width) {
        auto *label = new QLabel(m_context.pick(caption), this);
        label->setGeometry(16, NetworkTop + index * RowStep + 2, 70, 21);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setGeometry(92, NetworkTop + index * RowStep, width, 24);
        m_networkRows << label << field;
    };
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("NETKIND"));
    // The order of these two entries matters: BtnOKClick() reads index 1 as Modbus TCP and any
    // other index as plain TCP.
    m_kind->addItem(
        context.pick(QStringLiteral("RTU 透传 (tcp://)"), QStringLiteral("RTU over TCP (tcp://)")));
    m_kind->addItem(QStringLiteral("Modbus TCP (mbtcp://)"));
    row(0, { QStringLiteral("类型"), QStringLiteral("Kind") }, m_kind, 145);
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("NETHOST"));
    m_host->setPlaceholderText(QStringLiteral("192.168.1.20"));
    row(1, { QStringLiteral("主机"), QStringLiteral("Host") }, m_host, 145);
    m_portNumber = new QSpinBox(this);
    m_portNumber->setObjectName(QStringLiteral("NETPORTNO"));
    m_portNumber->setRange(1, 65535);
    m_portNumber->setValue(502);
    row(2, { QStringLiteral("端口"), QStringLiteral("Port") }, m_portNumber, 80);
    connect(m_network, &QCheckBox::toggled, this, &TForm_AddCom::showNetwork);
    showNetwork(false);
}

// Opening adds 3 * 28 + 8 = 92 pixels: the buttons move from y 67 to 159 and the height grows from
// 107 to 199. The last row ends at 70 + 2 * 28 + 24 = 150, just above the buttons.
void TForm_AddCom::showNetwork(bool shown)
{
    // The designed dialog as it was; the network rows open below the chooser when asked for.
    const int extra = shown ? 3 * RowStep + 8 : 0;
    for (QWidget *widget : std::as_const(m_networkRows))
        widget->setVisible(shown);
    m_chooser->setEnabled(!shown);
    m_ok->move(m_ok->x(), 67 + extra);
    m_cancel->move(m_cancel->x(), 67 + extra);
    setFixedSize(m_designSize.width(), m_designSize.height() + extra);
    if (shown)
        m_host->setFocus();
}

void TForm_AddCom::BtnOKClick()
{
    QString port = m_chooser->currentText().trimmed();
    if (m_network->isChecked()) {
        const auto kind = m_kind->currentIndex() == 1 ? PortAddress::Kind::ModbusTcp : PortAddress::Kind::Tcp;
        port = PortAddress::networkName(kind, m_host->text().trimmed(), quint16(m_portNumber->value()));
        if (const QString problem = PortAddress::problem(port); !problem.isEmpty()) {
            m_context.dialogs().InfoBox(m_context.pick(QStringLiteral("网络端口无效：") + problem,
                                                       QStringLiteral("Invalid network port: ") + problem));
            return;
        }
    }
    if (port.isEmpty()) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("串口不能为空！"), QStringLiteral("The serial port not null!")));
        return;
    }
    if (m_tree.findNode(port)) {
        m_context.dialogs().InfoBox(m_context.pick(QStringLiteral("串口已经存在！"),
                                                   QStringLiteral("The serial port already exists!")));
        return;
    }
    m_tree.addPortNode(port);
    m_tree.viewport()->update();
}
