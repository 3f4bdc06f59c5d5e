#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>

// The pack's holding registers: addresses, raw forms, scaling and the fields that carry them.
// Pure data and conversions: no port, no widget, no state.
namespace RegisterMap {

// Live block.
inline constexpr int TotalVoltage = 0;
inline constexpr int Current = 1;
inline constexpr int FirstCell = 2;
inline constexpr int CellCount = 16;
inline constexpr int LastCell = FirstCell + CellCount - 1;
inline constexpr int PcbTemperature = 18;
inline constexpr int AmbientTemperature = 19;
inline constexpr int HighestTemperature = 20;
inline constexpr int RemainingCapacity = 21;
inline constexpr int MaxChargingCurrent = 22;
inline constexpr int StateOfHealth = 23;
inline constexpr int StateOfCharge = 24;
inline constexpr int StatusWord = 25;
inline constexpr int AlarmWord = 26;
inline constexpr int ProtectionWord = 27;
inline constexpr int FaultWord = 28;
inline constexpr int CycleCountHigh = 29;
inline constexpr int CycleCountLow = 30;
inline constexpr int FullCapacityHigh = 31;
inline constexpr int FullCapacityLow = 32;
inline constexpr int SensorTemps12 = 33;
inline constexpr int SensorTemps34 = 34;
inline constexpr int SeriesCells = 36;
inline constexpr int DesignCapacity = 37;
inline constexpr int BalancingWord = 38;

// Control and management block.
inline constexpr int SwitchWord = 40;
inline constexpr int AlarmEnableWord = 41;
inline constexpr int ProtectionEnableWord = 42;
inline constexpr int StandbyStorageInterval = 43;
inline constexpr int ActiveStorageInterval = 44;
inline constexpr int ClockHigh = 45;
inline constexpr int ClockLow = 46;
inline constexpr int ChargingLimitMode = 47;
inline constexpr int LimitVoltage = 48;
inline constexpr int FloatSoc = 49;
inline constexpr int FloatSocRecovery = 50;
inline constexpr int FloatChargingTime = 51;
inline constexpr int FloatPauseTime = 52;
inline constexpr int FloatStartVoltage = 53;
inline constexpr int FloatReleaseVoltage = 54;
inline constexpr int FloatChargeMode = 55;
inline constexpr int DeleteRecords = 59;

// Identity block.
inline constexpr int ModelFirst = 105;
inline constexpr int ModelLast = 116;
inline constexpr int VersionFirst = 117;
inline constexpr int VersionLast = 119;
inline constexpr int SerialFirst = 120;
inline constexpr int SerialLast = 127;
inline constexpr int SerialBytes = 16;

// Stored records.
inline constexpr int RecordAreaEnd = 511; // registers above this belong to stored records
inline constexpr int RecordWords = 28;
inline constexpr int MaxRecords = 640;
constexpr int recordStart(int k)
{
    return 480 + 32 * k;
}

// Read ranges of the access table.
inline constexpr int LivePollStart = 0;
inline constexpr int LivePollCount = 39;
inline constexpr int IdentityStart = ModelFirst;
inline constexpr int IdentityCount = 23;
inline constexpr int ParameterReadStart = 45;
inline constexpr int ParameterReadCount = 91;
inline constexpr int RestoreReadCount = 60;
constexpr int readReplyLength(int count)
{
    return 5 + 2 * count;
}

inline constexpr int CapacityUnitsPerAh = 3600000;
inline constexpr int TemperatureOffset = 50;

constexpr int toSigned16(int v)
{
    return v >= 32768 && v <= 65535 ? v - 65536 : v;
}
constexpr int toSigned8(int v)
{
    return v >= 128 && v <= 255 ? v - 256 : v;
}
constexpr int toUnsigned16(int v)
{
    return v < 0 ? v + 65536 : v;
}

// Threshold temperatures are held as s16 plus 50.
constexpr int rawToCelsius(quint16 raw)
{
    return toSigned16(raw) - TemperatureOffset;
}
constexpr quint16 celsiusToRaw(int celsius)
{
    return quint16(toUnsigned16(celsius + TemperatureOffset));
}

// A u32 pair: two registers, the lower address holding the high word. Both pairs of the map (cycle count
// and full capacity) count upwards from 0, so the top bit is magnitude, never a sign: 0x80000000 cycles
// are 2147483648, and a capacity of 597 Ah or more sets that bit.
constexpr quint32 joinWords(quint16 high, quint16 low)
{
    return (quint32(high) << 16) | low;
}
constexpr quint32 capacityAh(quint32 raw)
{
    return raw / CapacityUnitsPerAh;
}

// value / 10^decimals with exactly that many decimals, computed in integers ("-0.010" for -10, 3).
QString scaledText(qint64 value, int decimals);
// Four upper-case hexadecimal digits.
QString hexWord(quint16 value);

// Packed clock word: year-2000 (6 bits), month (4), day (5), hour (5), minute (6), second (6).
quint32 packClock(const QDateTime &time);
// std::nullopt when the fields do not form a valid date and time.
std::optional<QDateTime> unpackClock(quint32 word);
// "yyyy-MM-dd hh:mm:ss"; a time of exactly midnight shows the date alone.
QString dateTimeText(const QDateTime &time);
inline constexpr QLatin1String DateTimeFormat { "yyyy-MM-dd hh:mm:ss" };
// time.toString(DateTimeFormat), written digit by digit: every poll's row carries one.
QString timestampText(const QDateTime &time);

// Language-file key (section PUBLIC) of a state code: the low byte of the status word.
QString statusKey(int code);
// Same from the status word; a word no reply carried gives "Status6".
QString statusKeyOfWord(std::optional<qint64> statusWord);
constexpr bool heaterOn(quint16 statusWord)
{
    return (statusWord >> 8) != 0;
}

struct BitField
{
    int bit;
    QStringView name; // objectName of the panel or check box
    QStringView caption; // default caption
};

inline constexpr std::array<BitField, 14> AlarmBits { {
    { 0, u"MASP1", u"整组过压" },
    { 1, u"MASP2", u"单体电池过压" },
    { 2, u"MASP3", u"整组欠压" },
    { 3, u"MASP4", u"单体电池欠压" },
    { 4, u"MASP5", u"充电过流" },
    { 5, u"MASP6", u"放电过流" },
    { 6, u"MASP7", u"环境温度异常" },
    { 7, u"MASP8", u"MOS温度高" },
    { 8, u"MASP9", u"充电低温" },
    { 9, u"MASP10", u"放电低温" },
    { 10, u"MASP11", u"容量过低" },
    { 11, u"MASP12", u"保险故障" },
    { 12, u"MASP13", u"隔离告警" },
    { 13, u"MASP14", u"浮充停止" },
} };

inline constexpr std::array<BitField, 14> ProtectionBits { {
    { 0, u"MPSP1", u"整组过压" },
    { 1, u"MPSP2", u"单体电池过压" },
    { 2, u"MPSP3", u"整组欠压" },
    { 3, u"MPSP4", u"单体电池欠压" },
    { 4, u"MPSP5", u"充电过流" },
    { 5, u"MPSP6", u"放电过流" },
    { 6, u"MPSP7", u"充电过温" },
    { 7, u"MPSP8", u"放电过温" },
    { 8, u"MPSP9", u"充电低温" },
    { 9, u"MPSP10", u"放电低温" },
    { 10, u"MPSP11", u"容量过低" },
    { 11, u"MPSP12", u"短路" },
    { 12, u"MPSP13", u"短路" },
    { 13, u"MPSP14", u"短路" },
} };

inline constexpr std::array<BitField, 4> FaultBits { {
    { 0, u"MESP1", u"电压检测故障" },
    { 1, u"MESP2", u"温度检测故障" },
    { 2, u"MESP3", u"电流检测故障" },
    { 4, u"MESP4", u"电压不均衡" },
} };

inline constexpr std::array<BitField, 4> SwitchBits { {
    { 0, u"S40O1", u"充电MOSFET打开" },
    { 1, u"S40O2", u"放电MOSFET打开" },
    { 2, u"S40O3", u"强制休眠" },
    { 3, u"S40O4", u"声音告警打开" },
} };

inline constexpr std::array<BitField, 12> AlarmEnableBits { {
    { 0, u"W41O1", u"整组过压打开" },
    { 1, u"W41O2", u"单体过压打开" },
    { 2, u"W41O3", u"整组欠压打开" },
    { 3, u"W41O4", u"单体欠压打开" },
    { 4, u"W41O5", u"充电过流打开" },
    { 5, u"W41O6", u"放电过流打开" },
    { 6, u"W41O7", u"充电高温打开" },
    { 7, u"W41O8", u"放电高温打开" },
    { 8, u"W41O9", u"充电低温打开" },
    { 9, u"W41O10", u"放电低温打开" },
    { 10, u"W41O11", u"PCB高温打开" },
    { 11, u"W41O12", u"容量过低打开" },
} };

inline constexpr std::array<BitField, 12> ProtectionEnableBits { {
    { 0, u"B42O1", u"整组过压打开" },
    { 1, u"B42O2", u"单体过压打开" },
    { 2, u"B42O3", u"整组欠压打开" },
    { 3, u"B42O4", u"单体欠压打开" },
    { 4, u"B42O5", u"充电过流打开" },
    { 5, u"B42O6", u"放电过流打开" },
    { 6, u"B42O7", u"充电高温打开" },
    { 7, u"B42O8", u"放电高温打开" },
    { 8, u"B42O9", u"充电低温打开" },
    { 9, u"B42O10", u"放电低温打开" },
    { 10, u"B42O11", u"PCB高温打开" },
    { 11, u"B42O12", u"容量过低打开" },
} };

struct ModeButton
{
    int value; // register value written for this button
    QStringView name;
    QStringView caption;
};

// Register 47; on reading, the first is selected, then each set bit 0..3 selects its button.
inline constexpr std::array<ModeButton, 5> ChargingLimitModes { {
    { 0, u"C1020", u"不限流过流保护" },
    { 1, u"C1021", u"限流充电" },
    { 2, u"C1022", u"预充保护" },
    { 4, u"C1023", u"充电过流后限流" },
    { 8, u"C1024", u"预充+充电过流后限流" },
} };

// Register 55: the value is the code.
inline constexpr std::array<ModeButton, 4> FloatChargeModes { {
    { 0, u"J1113", u"持续浮充" },
    { 1, u"J1110", u"电压检测" },
    { 2, u"J1111", u"时长检测" },
    { 3, u"J1112", u"SOC检测" },
} };

// Buttons selected on reading register 47, in order; the last one wins.
QList<QStringView> chargingLimitSelection(quint16 value);
// The button of a floating-charge code, none for an unknown code.
std::optional<QStringView> floatChargeButton(quint16 value);

enum class ParameterFormat {
    Thousandths, // register / 1000, "%.3f"
    Hundredths, // register / 100, "%.2f"
    Integer, // decimal integer
    Temperature, // toSigned16(register) - 50
};

struct ParameterField
{
    QStringView group; // tick box of the group
    QStringView field; // text field
    QStringView label;
    QStringView caption; // default label caption
    QStringView unit; // unit label caption, empty when none
    int reg;
    ParameterFormat format;
};

// Protection parameters, groups in the order in which they are checked and written.
inline constexpr std::array<ParameterField, 52> ParameterTable { {
    { u"PC1", u"PE113", u"PL113", u"单串欠压告警", u"V", 61, ParameterFormat::Thousandths },
    { u"PC1", u"PE114", u"PL114", u"单串欠压保护", u"V", 62, ParameterFormat::Thousandths },
    { u"PC1", u"PE115", u"PL115", u"单串欠压恢复", u"V", 63, ParameterFormat::Thousandths },
    { u"PC2", u"PE116", u"PL116", u"整组欠压告警", u"V", 64, ParameterFormat::Hundredths },
    { u"PC2", u"PE117", u"PL117", u"整组欠压保护", u"V", 65, ParameterFormat::Hundredths },
    { u"PC2", u"PE118", u"PL118", u"整组欠压恢复", u"V", 66, ParameterFormat::Hundredths },
    { u"PC3", u"PE119", u"PL119", u"单串过压告警", u"V", 67, ParameterFormat::Thousandths },
    { u"PC3", u"PE120", u"PL120", u"单串过压保护", u"V", 68, ParameterFormat::Thousandths },
    { u"PC3", u"PE121", u"PL121", u"单串过压恢复", u"V", 69, ParameterFormat::Thousandths },
    { u"PC4", u"PE122", u"PL122", u"整组过压告警", u"V", 70, ParameterFormat::Hundredths },
    { u"PC4", u"PE123", u"PL123", u"整组过压保护", u"V", 71, ParameterFormat::Hundredths },
    { u"PC4", u"PE124", u"PL124", u"整组过压恢复", u"V", 72, ParameterFormat::Hundredths },
    { u"PC5", u"PE127", u"PL127", u"充电过流1", u"A", 80, ParameterFormat::Hundredths },
    { u"PC5", u"PE128", u"PL128", u"充电过流1延时", u"s", 85, ParameterFormat::Integer },
    { u"PC5", u"PE129", u"PL129", u"充电过流2", u"A", 83, ParameterFormat::Hundredths },
    { u"PC5", u"PE130", u"PL130", u"充电过流2延时", u"s", 86, ParameterFormat::Integer },
    { u"PC5", u"PE131", u"PL131", u"充电过流恢复", u"s", 78, ParameterFormat::Integer },
    { u"PC5", u"PE132", u"PL132", u"充电过流次数", u"", 76, ParameterFormat::Integer },
    { u"PC6", u"PE133", u"PL133", u"放电过流1", u"A", 81, ParameterFormat::Hundredths },
    { u"PC6", u"PE134", u"PL134", u"放电过流1延时", u"s", 87, ParameterFormat::Integer },
    { u"PC6", u"PE135", u"PL135", u"放电过流2", u"A", 84, ParameterFormat::Hundredths },
    { u"PC6", u"PE136", u"PL136", u"放电过流2延时", u"s", 88, ParameterFormat::Integer },
    { u"PC6", u"PE137", u"PL137", u"放电过流恢复", u"s", 79, ParameterFormat::Integer },
    { u"PC6", u"PE138", u"PL138", u"放电过流次数", u"", 77, ParameterFormat::Integer },
    { u"PC7", u"PE141", u"PL141", u"充电低温告警", u"℃", 90, ParameterFormat::Temperature },
    { u"PC7", u"PE142", u"PL142", u"充电低温保护", u"℃", 91, ParameterFormat::Temperature },
    { u"PC7", u"PE143", u"PL143", u"充电低温恢复", u"℃", 92, ParameterFormat::Temperature },
    { u"PC8", u"PE144", u"PL144", u"充电高温告警", u"C", 93, ParameterFormat::Temperature },
    { u"PC8", u"PE145", u"PL145", u"充电高温保护", u"C", 94, ParameterFormat::Temperature },
    { u"PC8", u"PE146", u"PL146", u"充电高温恢复", u"C", 95, ParameterFormat::Temperature },
    { u"PC9", u"PE147", u"PL147", u"放电低温告警", u"C", 96, ParameterFormat::Temperature },
    { u"PC9", u"PE148", u"PL148", u"放电低温保护", u"C", 97, ParameterFormat::Temperature },
    { u"PC9", u"PE149", u"PL149", u"放电低温恢复", u"C", 98, ParameterFormat::Temperature },
    { u"PC10", u"PE150", u"PL150", u"放电高温告警", u"C", 99, ParameterFormat::Temperature },
    { u"PC10", u"PE151", u"PL151", u"放电高温保护", u"C", 100, ParameterFormat::Temperature },
    { u"PC10", u"PE152", u"PL152", u"放电高温恢复", u"C", 101, ParameterFormat::Temperature },
    { u"PC17", u"PE153", u"PL153", u"PCB高温告警", u"C", 102, ParameterFormat::Temperature },
    { u"PC17", u"PE154", u"PL154", u"PCB高温保护", u"C", 103, ParameterFormat::Temperature },
    { u"PC17", u"PE155", u"PL155", u"PCB高温恢复", u"C", 104, ParameterFormat::Temperature },
    { u"PC11", u"PE108", u"PL108", u"均衡启动电压", u"V", 56, ParameterFormat::Thousandths },
    { u"PC11", u"PE109", u"PL109", u"均衡启动压差", u"mV", 57, ParameterFormat::Integer },
    { u"PC11", u"PE110", u"PL110", u"低容量告警", u"%", 58, ParameterFormat::Integer },
    { u"PC18", u"PE133N", u"PL133N", u"环境温度高告警", u"C", 133, ParameterFormat::Temperature },
    { u"PC18", u"PE134N", u"PL134N", u"环境温度高保护", u"C", 134, ParameterFormat::Temperature },
    { u"PC18", u"PE135N", u"PL135N", u"环境温度高恢复", u"C", 135, ParameterFormat::Temperature },
    { u"PC19", u"PE130N", u"PL130N", u"环境温度低告警", u"C", 130, ParameterFormat::Temperature },
    { u"PC19", u"PE131N", u"PL131N", u"环境温度低保护", u"C", 131, ParameterFormat::Temperature },
    { u"PC19", u"PE132N", u"PL132N", u"环境温度低恢复", u"C", 132, ParameterFormat::Temperature },
    { u"PC20", u"PE128N", u"PL128N", u"加热开启温度", u"C", 128, ParameterFormat::Temperature },
    { u"PC20", u"PE129N", u"PL129N", u"加热关闭温度", u"C", 129, ParameterFormat::Temperature },
    { u"PC21", u"PE136N", u"PL136N", u"通信防盗", u"", 136, ParameterFormat::Integer },
    { u"PC21", u"PE137N", u"PL137N", u"陀螺仪防盗", u"", 137, ParameterFormat::Integer },
} };

// The parameter of a register, nullptr when the register is not a parameter.
const ParameterField *parameterOfRegister(int reg);
const ParameterField *parameterOfField(QStringView field);
// Decimal places of a format (0 for integers and temperatures).
constexpr int decimals(ParameterFormat format)
{
    return format == ParameterFormat::Thousandths ? 3 : format == ParameterFormat::Hundredths ? 2 : 0;
}
// The field text of a raw register value.
QString parameterText(ParameterFormat format, quint16 raw);

} // namespace RegisterMap
