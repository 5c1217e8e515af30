/*
 * fuzz_fields: the line-field finders and setters over arbitrary lines.
 *
 * Input: one control byte, then NUL-separated texts: the line, then the
 * new field texts.  For each new text the control byte (shifted on by two
 * bits each time) picks ged_set_line, ged_set_tag, ged_set_value or
 * ged_set_xref, applied one after the other to one node (bit 7: to a clone
 * that shares the text of the copied node, so in-place changes reach the
 * other node).  Tags are cut to one word and cross-references given as
 * "@word@" or empty, as the setters require.
 * Checked besides memory safety, whenever a setter succeeds: the length
 * equals the line's length, and the field set reads back (set_line: the
 * text; set_value: the raw value, with one blank in front when a value is
 * added behind a bare delimiter; set_tag: the tag, with cross-reference
 * presence and raw value kept; set_xref: the cross-reference, with the tag
 * and raw value kept), for lines whose tag is not empty and holds no "@"
 * (where the line syntax itself makes a field read back otherwise).
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

const char *cs(const unsigned char *s) { return reinterpret_cast<const char *>(s); }

std::string word_at(const unsigned char *p) {
    std::string w;
    if (p == nullptr)
        return w;
    while (*p != 0 && !(*p == ' ' || (*p >= 9 && *p <= 13)))
        w.push_back(static_cast<char>(*p++));
    return w;
}

bool blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

/* The line is fit for the read-back checks: its tag is not empty and
 * holds no "@", and a cross-reference is set off from the tag by a blank
 * (without one the setters take the two as one word, as they should). */
bool plain_tag(NODE *node) {
    std::string t = word_at(ged_get_tag(node));
    if (t.empty() || t.find('@') != std::string::npos)
        return false;
    const unsigned char *x = ged_get_xref(node);
    if (x == nullptr)
        return true;
    const unsigned char *close = reinterpret_cast<const unsigned char *>(std::strchr(cs(x) + 1, '@'));
    return close != nullptr && blank(close[1]);
}

std::string one_word(const std::string &s, bool no_at) {
    std::string w;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (blank(u))
            break;
        if (no_at && c == '@')
            continue;
        w.push_back(c);
    }
    return w;
}

void check_length(NODE *node) {
    if (node->line != nullptr && std::strlen(cs(node->line)) != node->length)
        fz::fail("a setter left length different from the line's length");
}

void apply(NODE *node, unsigned op, const std::string &text) {
    bool checkable = node->line != nullptr && plain_tag(node);
    std::string oldRaw = checkable ? cs(ged_get_value_raw(node)) : "";
    std::string oldTag = checkable ? word_at(ged_get_tag(node)) : "";
    bool hadXref = checkable && ged_get_xref(node) != nullptr;
    /* A delimiter after the tag with nothing behind it stays when a value
     * is added: "NAME " and "X" give "NAME  X" (raw value " X"). */
    bool bareDelimiter = checkable && oldRaw.empty() &&
                         ged_get_value_raw(node) != ged_get_tag(node) + oldTag.size();
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text.c_str());
    switch (op) {
    case 0:
        if (ged_set_line(node, u) != nullptr) {
            check_length(node);
            if (std::strcmp(cs(node->line), text.c_str()) != 0)
                fz::fail("ged_set_line: the line does not read back");
        }
        break;
    case 1: {
        std::string tag = one_word(text, true);
        if (tag.empty())
            tag = "T";
        if (ged_set_tag(node, reinterpret_cast<const unsigned char *>(tag.c_str())) == nullptr)
            break;
        check_length(node);
        if (checkable) {
            if (word_at(ged_get_tag(node)) != tag)
                fz::fail("ged_set_tag: the tag does not read back");
            if ((ged_get_xref(node) != nullptr) != hadXref)
                fz::fail("ged_set_tag: the cross-reference came or went");
            if (oldRaw != cs(ged_get_value_raw(node)))
                fz::fail("ged_set_tag: the raw value changed");
        }
        break;
    }
    case 2:
        if (ged_set_value(node, u) == nullptr)
            break;
        check_length(node);
        if (checkable && text != cs(ged_get_value_raw(node)) &&
            !(bareDelimiter && !text.empty() && " " + text == cs(ged_get_value_raw(node))))
            fz::fail("ged_set_value: the raw value does not read back");
        break;
    default: {
        std::string w = one_word(text, true);
        std::string xref = text.empty() ? "" : "@" + w + "@";
        if (ged_set_xref(node, reinterpret_cast<const unsigned char *>(xref.c_str())) == nullptr)
            break;
        check_length(node);
        if (checkable) {
            const unsigned char *x = ged_get_xref(node);
            if (xref.empty() ? x != nullptr
                             : (x == nullptr || std::strncmp(cs(x), xref.c_str(), xref.size()) != 0))
                fz::fail("ged_set_xref: the cross-reference does not read back");
            if (word_at(ged_get_tag(node)) != oldTag)
                fz::fail("ged_set_xref: the tag changed");
            if (oldRaw != cs(ged_get_value_raw(node)))
                fz::fail("ged_set_xref: the raw value changed");
        }
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    unsigned control = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string texts[5];
    int count = 0;
    for (size_t at = 0; count < 5;) {
        size_t nul = rest.find('\0', at);
        texts[count++] = rest.substr(at, nul == std::string::npos ? std::string::npos : nul - at);
        if (nul == std::string::npos)
            break;
        at = nul + 1;
    }
    fz::begin_input();
    POOL *pool = ged_create_pool(GED_RECORD_LIMIT, sizeof(NODE));
    ged_set_pool(pool);
    /* The line in a block of exactly its size: a copy for the node. */
    unsigned char *line = static_cast<unsigned char *>(std::malloc(texts[0].size() + 1));
    std::memcpy(line, texts[0].c_str(), texts[0].size() + 1);
    NODE *copy = ged_copy_node(line, nullptr, nullptr);
    NODE *node = copy;
    if (copy != nullptr && (control & 0x80) != 0)
        node = ged_clone_node(copy->line, nullptr, nullptr);
    if (node != nullptr) {
        (void)ged_get_xref(node);
        (void)ged_get_value(node);
        for (int i = 1; i < count; ++i)
            apply(node, (control >> (2 * (i - 1))) & 3, texts[i]);
    }
    std::free(line);
    ged_destroy_pool();
    fz::end_input();
    return 0;
}
