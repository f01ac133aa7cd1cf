// Test support: toolkit objects held for the length of a scope, made at
// construction and destroyed with the holder. No test framework is needed,
// so the fuzz targets hold theirs the same way.
#pragma once

#include "crypto/core/tk_algorithm.h"
#include "crypto/core/tk_object.h"

namespace tk_test {

// An object made by `create` (TK_CreateName, TK_CreateCert, ...).
struct Obj {
    TK_Object *o = nullptr;
    explicit Obj(int (*create)(TK_Object **)) { create(&o); }
    ~Obj() { TK_DestroyObject(&o); }
};

struct Alg {
    TK_AlgorithmObject *a = nullptr;
    Alg() { TK_CreateAlgorithm(&a); }
    ~Alg() { TK_DestroyAlgorithm(&a); }
};

struct Key {
    TK_KeyObject *k = nullptr;
    Key() { TK_CreateKey(&k); }
    ~Key() { TK_DestroyKey(&k); }
};

}  // namespace tk_test
