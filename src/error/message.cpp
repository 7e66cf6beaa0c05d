/*
 * Builds a message step by step and renders it in two forms. The setters come in pairs, so a chain
 * works on a named message and on a temporary alike. display writes one line for users and leaves
 * the class out; debug shows the class and tags each value with its type, on one line or several
 * depending on the formatter's alternate flag. Both send keys through write_key and walk the
 * attributes in the map's key order.
 */
#include "error/message.hpp"

#include "error/error.hpp"
#include "error/exn.hpp"

namespace zev::error {

namespace {

// Compares ASCII ranges directly, so the locale has no influence and a key with any non-ASCII byte
// gets quoted.
bool is_bare_key(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Quoting keeps the end of a key recognisable: a key holding a space or "=" would otherwise blur
// into its value, and an empty one would vanish.
void write_key(Formatter& f, std::string_view key) {
    if (key.empty()) {
        f.write("\"\"");
    } else if (is_bare_key(key)) {
        f.write(key);
    } else {
        write_quoted_string(f, key);
    }
}

} // namespace

Message& Message::with(std::string key, Value value) & {
    // A repeated key replaces the earlier value, so the last call wins.
    values_.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

Message&& Message::with(std::string key, Value value) && {
    values_.insert_or_assign(std::move(key), std::move(value));
    // Returns a reference to this same object, not a new one; a chain on a temporary must be
    // consumed within the same full expression.
    return std::move(*this);
}

Message& Message::with_class(ErrorClass error_class) & {
    class_ = error_class;
    return *this;
}

Message&& Message::with_class(ErrorClass error_class) && {
    class_ = error_class;
    return std::move(*this);
}

// The transparent comparator lets the lookup run without building a std::string. The result is
// null for an absent key and otherwise points into the map, so it must not outlive the message.
const Value* Message::attribute(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

Error Message::into_validation_error(std::source_location location) && {
    // Overwrites a class set earlier in the chain. The message is then moved into the new error
    // and should not be read afterwards.
    class_ = ErrorClass::validation();
    return Exn(std::move(*this), location).into_error();
}

void Message::display(Formatter& f) const {
    f.write(text_);
    // With the text "open failed" and tries set to the integer 3 this gives: open failed, tries=3.
    for (const auto& [key, value] : values_) {
        f.write(", ");
        write_key(f, key);
        f.write('=');
        display_value(f, value);
    }
}

void Message::debug(Formatter& f) const {
    if (!f.alternate) {
        f.write("Message { message: ");
        write_quoted_string(f, text_);
        if (class_) {
            f.write(", class: ");
            class_->debug(f);
        }
        if (!values_.empty()) {
            f.write(", values: {");
            bool first = true;
            for (const auto& [key, value] : values_) {
                if (!first) {
                    f.write(", ");
                }
                first = false;
                write_key(f, key);
                f.write(": ");
                debug_value(f, value);
            }
            f.write('}');
        }
        f.write(" }");
        return;
    }
    f.write("Message {\n    message: ");
    write_quoted_string(f, text_);
    f.write(",\n");
    if (class_) {
        f.write("    class: ");
        std::string cls;
        // The class is rendered into its own string first, because its line breaks can only be
        // indented once the text exists.
        Formatter inner{cls, true};
        class_->debug(inner);
        // A nested multi-line value is indented with its field.
        for (char c : cls) {
            f.write(c);
            if (c == '\n') {
                f.write("    ");
            }
        }
        f.write(",\n");
    }
    if (!values_.empty()) {
        f.write("    values: {\n");
        for (const auto& [key, value] : values_) {
            f.write("        ");
            write_key(f, key);
            f.write(": ");
            debug_value(f, value);
            f.write(",\n");
        }
        f.write("    },\n");
    }
    f.write('}');
}

} // namespace zev::error
