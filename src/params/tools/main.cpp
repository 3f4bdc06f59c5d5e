// cellvane-passwd: the stored form of an operation password, for installation and recovery.
//
//   cellvane-passwd                 reads a password from standard input, prints its stored form
//   cellvane-passwd --init FILE     the same, written to [CONFIG] Password of FILE when that key is absent
//   cellvane-passwd --set FILE      the same, written to FILE in any case (a forgotten password)
//
// The password is read from standard input so that it shows neither in the process list nor in a
// shell's history; on a terminal it is not echoed.

#include "params/OperationPassword.h"
#include "platform/Console.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

QString readPassword()
{
    const Console::EchoOff unseen;
    if (unseen.active())
        std::fputs("Password: ", stderr);
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (unseen.active())
        std::fputs("\n", stderr);
    return line;
}

int usage()
{
    std::fputs("usage: cellvane-passwd [--init FILE | --set FILE]  (password on standard input)\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);

    if (args.isEmpty()) {
        out << OperationPassword::makeStoredForm(readPassword()) << Qt::endl;
        return 0;
    }
    if (args.size() != 2 || (args.at(0) != u"--init" && args.at(0) != u"--set"))
        return usage();

    const QString &file = args.at(1);
    if (args.at(0) == u"--init" && OperationPassword::storedValue(file)) {
        std::fprintf(stderr, "%s: password already set, left as it is\n", qPrintable(file));
        return 0;
    }
    QString error;
    if (!OperationPassword::storeInIni(file, readPassword(), &error)) {
        std::fprintf(stderr, "%s: password not stored: %s\n", qPrintable(file), qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "%s: password stored\n", qPrintable(file));
    return 0;
}
