// A builder for the tokenizer's tests: it records every call as one line of
// text, so that two parses can be compared and a parse can be checked
// against the expected calls in one string.
//
//   text runs    "hello"            (bytes outside printable ASCII as \xNN)
//   start tags   <A HREF="x" NAME ?ONCLICK="y">   (known attributes in list
//                order, NAME given without a value, unknown ones with '?')
//   end tags     </A>
//   entities     &amp;
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "html/engine/parser.h"

struct TokenRecorder {
    std::string events;
    std::string pendingText;
    std::map<std::string, int> startCounts;  // by tag name, upper case
    int startResult = 1;                     // what StartElement answers
    int stopAtEndOf = -1;                    // EndElement of this tag answers 0
    int chunks = 0;
    bool recordEvents = true;

    static TokenRecorder *Of(HTMLBuilder *builder) {
        return reinterpret_cast<TokenRecorder *>(builder);
    }
    HTMLBuilder *AsBuilder() { return reinterpret_cast<HTMLBuilder *>(this); }

    void Flush() {
        if (pendingText.empty()) return;
        events += '"';
        for (unsigned char c : pendingText) {
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                events += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                events += hex;
            }
        }
        events += '"';
        pendingText.clear();
    }

    // The events so far, with any text run closed.
    std::string Events() {
        Flush();
        return events;
    }

    static int PutChar(HTMLBuilder *b, int c) {
        TokenRecorder *r = Of(b);
        if (r->recordEvents) r->pendingText += static_cast<char>(c);
        return 1;
    }

    static int PutString(HTMLBuilder *b, const char *text) {
        for (; *text; text++) PutChar(b, static_cast<unsigned char>(*text));
        return 1;
    }

    static int PutBlock(HTMLBuilder *b, const char *bytes, int length) {
        for (int i = 0; i < length; i++) PutChar(b, static_cast<unsigned char>(bytes[i]));
        return 1;
    }

    static int StartElement(HTMLBuilder *b, int tag, const int32_t *present, char *const *values,
                            char *const *unknownNames, char *const *unknownValues,
                            int unknownCount) {
        TokenRecorder *r = Of(b);
        const HTMLTagRow &row = HTML_Dtd.tags[tag];
        r->startCounts[row.name]++;
        if (!r->recordEvents) return r->startResult;
        r->Flush();
        r->events += '<';
        r->events += row.name;
        for (int a = 0; a < row.attributeCount; a++) {
            if (!present[a]) continue;
            r->events += ' ';
            r->events += row.attributes[a];
            if (values[a]) r->events += std::string("=\"") + values[a] + '"';
        }
        for (int u = 0; u < unknownCount; u++) {
            r->events += " ?";
            r->events += unknownNames[u];
            if (unknownValues[u]) r->events += std::string("=\"") + unknownValues[u] + '"';
        }
        r->events += '>';
        return r->startResult;
    }

    static int EndElement(HTMLBuilder *b, int tag) {
        TokenRecorder *r = Of(b);
        if (r->recordEvents) {
            r->Flush();
            r->events += "</";
            r->events += HTML_Dtd.tags[tag].name;
            r->events += '>';
        }
        return tag == r->stopAtEndOf ? 0 : 1;
    }

    static int PutEntity(HTMLBuilder *b, int entity) {
        TokenRecorder *r = Of(b);
        if (r->recordEvents) {
            r->Flush();
            r->events += '&';
            r->events += HTML_Dtd.entityNames[entity];
            r->events += ';';
        }
        return 1;
    }

    static void EndChunk(HTMLBuilder *b) { Of(b)->chunks++; }

    static const HTMLBuilderCallbacks *Callbacks() {
        static const HTMLBuilderCallbacks table = {
            "text/html",  nullptr,    nullptr,   PutChar, PutString, PutBlock,
            StartElement, EndElement, PutEntity, nullptr, EndChunk,
        };
        return &table;
    }
};

// Parses `input` in chunks of `chunkSize` bytes (the stream's end-of-chunk
// call after each) and returns the recorded events.
inline std::string TokenizeInChunks(const std::string &input, size_t chunkSize,
                                    TokenRecorder *recorder = nullptr) {
    TokenRecorder local;
    TokenRecorder *r = recorder ? recorder : &local;
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, TokenRecorder::Callbacks(), r->AsBuilder());
    for (size_t at = 0; at < input.size() && !parser->stopped; at += chunkSize) {
        size_t n = input.size() - at < chunkSize ? input.size() - at : chunkSize;
        HTML_ParseBlock(parser, input.data() + at, n);
        TokenRecorder::EndChunk(r->AsBuilder());
    }
    HTML_FreeParser(parser);
    return r->Events();
}

inline std::string Tokenize(const std::string &input) { return TokenizeInChunks(input, 4096); }
