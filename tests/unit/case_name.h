// Turns a case's description into a GoogleTest parameter name.
#pragma once

#include <cctype>
#include <string>

inline std::string case_name(const std::string& description) {
    std::string name;
    for (char c : description)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Names the cases of a table by their `name` member.
struct name_of_case {
    template <typename Info> std::string operator()(const Info& info) const {
        return case_name(info.param.name);
    }
};
