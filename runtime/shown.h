// What the user may read of a URL. The status line takes only a ShownText,
// and a URL gets into one only as a ShownUrl: the form without the password
// of its user part (URL_ShownForm). Words of the program's own come in
// through ShownText::Words, which still takes the password out of any
// address among them, so that a raw URL handed in as words shows none
// either.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "runtime/message_names.h"

#include "runtime/url.h"

// A URL as it is shown: "ftp://bob:pw@h/" reads "ftp://bob@h/".
class ShownUrl {
  public:
    // The shown form of a raw URL; empty without one (or without memory).
    explicit ShownUrl(const char *url);
    explicit ShownUrl(const Url &url) : ShownUrl(url.Text()) {}
    const std::string &Text() const { return text_; }

  private:
    std::string text_;
};

// A text for the user's eyes: a message of the table, an address, or words
// the program made (a message filled in, a file's path). No literal and no
// plain char pointer converts to one: a text of the program's own comes
// from the table by name.
class ShownText {
    // A char pointer (const or not, or NULL) or a buffer of writable chars.
    template <typename T>
    static constexpr bool kIsMadeWords = std::is_same_v<std::remove_cv_t<T>, std::nullptr_t> ||
                                         std::is_same_v<std::remove_cv_t<T>, const char *> ||
                                         std::is_same_v<std::remove_cv_t<T>, char *> ||
                                         (std::is_array_v<T> &&
                                          std::is_same_v<std::remove_extent_t<T>, char>);

  public:
    // The empty text (clears the status line).
    ShownText() = default;
    // The text of a message, read from the table.
    ShownText(MessageName message);  // NOLINT: implicit
    // An address alone.
    ShownText(const ShownUrl &url) : text_(url.Text()) {}  // NOLINT: implicit
    // Words, ": " and an address ("Receiving data: http://u@h/").
    ShownText(const ShownText &words, const ShownUrl &url);
    // Words the program made (NULL: empty): a pointer or a buffer it filled,
    // never a literal or a constant array, whose text belongs in the table.
    // Any address within them loses the password of its user part.
    template <typename Made,
              typename = std::enable_if_t<kIsMadeWords<std::remove_reference_t<Made>>>>
    static ShownText Words(Made &&words) {
        return FromWords(words);
    }

    const char *c_str() const { return text_.c_str(); }
    const std::string &Text() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    static ShownText FromWords(const char *words);
    static std::string Scrubbed(const char *words);
    std::string text_;
};
