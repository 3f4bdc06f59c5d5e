#pragma once

#include <span>

// The sections and keys of the language files. The caption sections are applied in this order,
// each key in its listed order; a key names the control whose caption it sets, apart from the
// exceptions that the language applier knows.
namespace LanguageKeys {

struct Section
{
    const char *name;
    std::span<const char *const> keys;
};

std::span<const Section> captionSections();
// State texts looked up by code (PUBLIC, PUBLIC1); never captions.
std::span<const Section> stateSections();

} // namespace LanguageKeys
