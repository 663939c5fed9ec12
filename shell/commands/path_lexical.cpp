/*
 * Takes path text apart and builds new path text without asking the file system, in the style the
 * caller passes. Almost everything starts from split, which cuts a path into root name, root
 * directory and relative part; the other functions work on those pieces. file_name builds on
 * split, and extension builds on file_name. A result typed as string_view points into the caller's
 * text and is valid only as long as that text; functions that return a string own their result.
 */
#include "shell/commands/path_lexical.h"

#include <algorithm>
#include <vector>

#include "os/path_style.h"

namespace perch {
namespace {

// In posix style a backslash is an ordinary character of a name, so "a\b" is one element there and
// two in windows style.
bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char preferred_separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

// A path split into its root name, its root directory and the rest.
struct Parts {
    std::string_view root_name;
    std::string_view root_directory;  // the separators after the root name
    std::string_view relative;
};

// The three views lie end to end and together cover the whole path, so their sizes add up to
// offsets into it. In windows style "C:\a\b" gives "C:", "\" and "a\b", while "C:a" has an empty
// root directory.
Parts split(std::string_view path, PathStyle style) {
    Parts parts;
    std::size_t at = 0;
    // As the C++ library for Windows reads it: any character and a colon.
    if (style == PathStyle::windows && path.size() >= 2 && path[1] == ':') at = 2;
    parts.root_name = path.substr(0, at);
    std::size_t root_end = at;
    while (root_end < path.size() && is_separator(path[root_end], style)) ++root_end;
    parts.root_directory = path.substr(at, root_end - at);
    parts.relative = path.substr(root_end);
    return parts;
}

// The elements of a relative path; a trailing separator gives a last empty element.
std::vector<std::string_view> elements(std::string_view relative, PathStyle style) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < relative.size()) {
        std::size_t end = at;
        while (end < relative.size() && !is_separator(relative[end], style)) ++end;
        found.push_back(relative.substr(at, end - at));
        while (end < relative.size() && is_separator(relative[end], style)) ++end;
        // For "a/b/" this adds an empty element after "a" and "b"; for "a/b" it adds none. Runs of
        // separators between names add nothing.
        if (end == relative.size() && is_separator(relative.back(), style)) found.emplace_back();
        at = end;
    }
    return found;
}

std::string with_preferred_separators(std::string_view text, PathStyle style) {
    std::string out(text);
    for (char& c : out) {
        if (is_separator(c, style)) c = preferred_separator(style);
    }
    return out;
}

bool has_filename(std::string_view path, PathStyle style) { return !file_name(path, style).empty(); }

}  // namespace

PathStyle platform_path_style() { return os::path_separator() == "\\" ? PathStyle::windows : PathStyle::posix; }

// Uses kept as a stack: a name is pushed, ".." pops the name before it and "." adds nothing.
// "a/./b/../c" becomes "a/c" and "a/.." becomes ".", but an empty path stays empty.
std::string lexically_normal(std::string_view path, PathStyle style) {
    if (path.empty()) return {};
    const Parts parts = split(path, style);
    const bool rooted = !parts.root_directory.empty();
    std::vector<std::string_view> kept;
    bool trailing_separator = false;
    for (const std::string_view element : elements(parts.relative, style)) {
        if (element.empty()) {
            // A separator after ".." is dropped, so "../" becomes "..", while "a/" keeps its
            // separator.
            trailing_separator = !kept.empty() && kept.back() != "..";
        } else if (element == ".") {
            trailing_separator = !kept.empty();
        } else if (element == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                // The separator that stood before the popped name stays: "a/b/.." becomes "a/".
                trailing_separator = !kept.empty();
            } else if (!rooted) {
                // With no name left to pop, ".." is kept, so "../../a" stays as it is. Under a
                // root directory it is dropped, because nothing lies above the root: "/../a"
                // becomes "/a".
                kept.push_back(element);
                trailing_separator = false;
            }
        } else {
            kept.push_back(element);
            trailing_separator = false;
        }
    }
    const char separator = preferred_separator(style);
    std::string normal = with_preferred_separators(parts.root_name, style);
    if (rooted) normal += separator;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) normal += separator;
        normal += kept[i];
    }
    if (trailing_separator && !kept.empty()) normal += separator;
    return normal.empty() ? "." : normal;
}

std::string append_path(std::string_view path, std::string_view other, PathStyle style) {
    const Parts mine = split(path, style);
    const Parts theirs = split(other, style);
    // In windows style, appending "D:b" to "C:\a" gives "D:b", because the root names differ.
    // Appending "C:b" gives "C:\a\b".
    if (is_absolute(other, style) || (!theirs.root_name.empty() && theirs.root_name != mine.root_name)) {
        return std::string(other);
    }
    std::string joined;
    if (!theirs.root_directory.empty()) {
        // Only the root name of path survives here: "C:\a" and "\b" give "C:\b".
        joined = mine.root_name;
    } else {
        joined = path;
        // After a file name a separator is needed, even when other is empty: "a" and "" give "a/".
        // "C:" has no file name, so "C:" and "a" give "C:a".
        if (has_filename(path, style) || (mine.root_directory.empty() && is_absolute(path, style))) {
            joined += preferred_separator(style);
        }
    }
    joined += other.substr(theirs.root_name.size());
    return joined;
}

std::string_view relative_path(std::string_view path, PathStyle style) { return split(path, style).relative; }

std::string_view parent_path(std::string_view path, PathStyle style) {
    const Parts parts = split(path, style);
    if (parts.relative.empty()) return path;
    // Drop the last element, then the separators before it (not the root's).
    // The root alone keeps one separator of its root directory.
    const std::size_t root_size = parts.root_name.size() + std::min<std::size_t>(parts.root_directory.size(), 1);
    std::size_t end = path.size();
    // The relative part is not empty here, so path has a last character to look at. A trailing
    // separator counts as an empty last element: the parent of "a/b/" is "a/b".
    if (!is_separator(path[end - 1], style)) {
        while (end > 0 && !is_separator(path[end - 1], style)) --end;
    }
    while (end > 0 && is_separator(path[end - 1], style)) --end;
    // The loops above can run back into the root; the maximum puts it back. For "/a" end reaches 0
    // and root_size is 1, which gives "/".
    return path.substr(0, std::max(end, root_size));
}

std::string_view file_name(std::string_view path, PathStyle style) {
    const std::string_view relative = split(path, style).relative;
    if (relative.empty() || is_separator(relative.back(), style)) return {};
    // The search stays inside the relative part, so a drive never becomes part of the name:
    // "C:a.txt" gives "a.txt".
    std::size_t start = relative.size();
    while (start > 0 && !is_separator(relative[start - 1], style)) --start;
    return relative.substr(start);
}

std::string_view extension(std::string_view path, PathStyle style) {
    const std::string_view name = file_name(path, style);
    if (name == "." || name == "..") return {};
    // The last dot decides: "a.tar.gz" gives ".gz", and "name." gives a lone ".".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

bool is_absolute(std::string_view path, PathStyle style) {
    const Parts parts = split(path, style);
    // Both parts are needed: "\a" depends on the current drive and "C:a" on that drive's current
    // folder.
    if (style == PathStyle::windows) return !parts.root_name.empty() && !parts.root_directory.empty();
    return !parts.root_directory.empty();
}

}  // namespace perch
