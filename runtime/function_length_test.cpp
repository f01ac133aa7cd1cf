// No function of the browser runs past 200 lines: a longer one is split
// into named steps a reader can follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The opening and closing lines both count, and a function of exactly 200 lines still passes.
constexpr int kLongest = 200;

struct Function {
    std::string name;
    int line;
    int length;
};

// The name a function's opening line declares: the word before its first '('.
std::string NameOf(const std::string &line) {
    // Steps back over spaces before the parenthesis, then over letters, digits, '_' and ':'. "char
    // *Foo::Bar (int a)" gives "Foo::Bar", the '*' ending the word.
    const size_t paren = line.find('(');
    if (paren == std::string::npos) return "";
    size_t end = paren;
    while (end > 0 && line[end - 1] == ' ') end--;
    size_t start = end;
    while (start > 0 && (isalnum(static_cast<unsigned char>(line[start - 1])) ||
                         line[start - 1] == '_' || line[start - 1] == ':'))
        start--;
    return line.substr(start, end - start);
}

// Every function whose definition opens at column 0 (a line that starts with
// a letter, holds a '(' and ends the line's brace count open), measured by
// brace matching to its closing '}'. Braces in strings, character literals
// and comments are skipped.
std::vector<Function> Functions(const std::string &source) {
    std::vector<Function> found;
    std::istringstream in(source);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    bool inComment = false;
    int depth = 0;
    // Zero-based index of the line that opened the function being measured. A negative value means
    // there is none, so the closing brace of a struct, for example, records nothing.
    int openedAt = -1;
    std::string name;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        // A namespace's braces at column 0 hold functions, they are not one.
        if (depth == 0 && (line.rfind("namespace", 0) == 0 || line.rfind("extern \"C\"", 0) == 0))
            continue;
        // Depth at the start of the line, compared with the depth after it to tell whether the
        // line itself opened a block.
        const int before = depth;
        const size_t paren = line.find('(');
        // find gives npos when a character is absent, which is greater than any position. So '='
        // and ';' rule a line out only when they come before the '(', as in "int x = f(1);".
        if (depth == 0 && openedAt < 0 && !line.empty() &&
            (isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_') &&
            paren != std::string::npos && line.find('=') > paren && line.find(';') > paren) {
            openedAt = int(i);
            name = NameOf(line);
        }
        for (size_t c = 0; c < line.size(); c++) {
            const char ch = line[c];
            if (inComment) {
                if (ch == '*' && c + 1 < line.size() && line[c + 1] == '/') inComment = false, c++;
                continue;
            }
            if (ch == '/' && c + 1 < line.size() && line[c + 1] == '/') break;
            if (ch == '/' && c + 1 < line.size() && line[c + 1] == '*') {
                inComment = true;
                c++;
            } else if (ch == '"' || ch == '\'') {
                // Runs to the matching quote on the same line. A backslash skips the character
                // after it, so an escaped quote does not end the literal.
                for (c++; c < line.size() && line[c] != ch; c++)
                    if (line[c] == '\\') c++;
            } else if (ch == '{') {
                depth++;
            } else if (ch == '}') {
                // Namespace lines are skipped without counting their brace, so their closing brace
                // arrives at depth 0. Counting it would make the depth negative and upset all that
                // follows.
                if (depth == 0) continue;  // a namespace's end
                depth--;
                if (depth == 0 && openedAt >= 0) {
                    found.push_back({name, openedAt + 1, int(i) - openedAt + 1});
                    openedAt = -1;
                }
            }
        }
        // A declaration ends in ';' before any brace: not a function.
        if (depth == 0 && before == 0 && openedAt >= 0 && !line.empty() && line.back() == ';')
            openedAt = -1;
        if (before == 0 && depth > 0 && openedAt < 0) openedAt = -2;
        if (depth == 0 && openedAt == -2) openedAt = -1;
    }
    return found;
}

TEST(FunctionLength, TheScanMeasuresFunctionsFromTheirOpeningLine) {
    // The '}' in the string and the one in the comment must not close Short early, which leaves it
    // 4 lines. Long counts its name line, the brace alone on the next line, two calls and the
    // closing brace: 5.
    const std::string source =
        "int Short(int a) {\n"
        "    const char *s = \"}\";\n"
        "    return a; // }\n"
        "}\n"
        "namespace {\n"
        "void Long()\n"
        "{\n" +
        std::string("    x();\n") + std::string("    y();\n") + "}\n}\n";
    const std::vector<Function> found = Functions(source);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Short");
    EXPECT_EQ(found[0].length, 4);
    EXPECT_EQ(found[1].name, "Long");
    EXPECT_EQ(found[1].length, 5);
    const std::vector<Function> two =
        Functions("void A(int x) {\n  if (x) {\n  }\n}\nint B() { return '{'; }\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].length, 4);
    EXPECT_EQ(two[1].name, "B");
    EXPECT_EQ(two[1].length, 1);
}

TEST(FunctionLength, NoFunctionOfTheBrowserPassesTwoHundredLines) {
    namespace fs = std::filesystem;
    // OSTREL_SOURCE_DIR is a macro the build has to define as the root of the sources.
    const fs::path root = OSTREL_SOURCE_DIR;
    const std::set<std::string> skipped = {".git", "bench", "fuzz", "testing", "build"};
    size_t files = 0;
    std::string list;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Keeps the iterator from descending into this directory only; its siblings are still
            // visited. Any name starting with "build" is left out, as is testdata.
            if (skipped.count(name) || name.rfind("build", 0) == 0 || name == "testdata")
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        // Only .cpp and .h files count, and a name containing "_test" is passed over.
        if ((ext != ".cpp" && ext != ".h") || name.find("_test") != std::string::npos) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        files++;
        for (const Function &f : Functions(source))
            if (f.length > kLongest)
                list += "\n  " + fs::relative(it->path(), root).string() + ":" +
                        std::to_string(f.line) + " " + f.name + " (" + std::to_string(f.length) +
                        " lines)";
    }
    // A wrong root would yield no long functions and so pass unnoticed; the minimum file count
    // turns that into a failure.
    EXPECT_GT(files, 100u) << "the sources were not found under " << root;
    // Offenders are gathered over the whole tree, so one run names them all.
    EXPECT_TRUE(list.empty()) << "functions past " << kLongest << " lines:" << list;
}

}  // namespace
