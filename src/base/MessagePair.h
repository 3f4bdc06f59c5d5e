#pragma once

#include <QString>

// A message in both languages; Language::pick chooses one at the moment of use.
struct MessagePair
{
    QString zh;
    QString en;
};
