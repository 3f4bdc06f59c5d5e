/*
 * Hands the command line to AppEntry::run and returns its result as the exit code.
 */
#include "ui/shell/AppEntry.h"

int main(int argc, char **argv)
{
    return AppEntry::run(argc, argv);
}
