// Method objects backed by a chooser, the choice of an implementation and
// the operation entry points of every interface.
#include "crypto/core/tk_method_internal.h"

namespace {

// This is the type of the first member in each ops table; CallDestructor reads a table's opening
// pointer through it without knowing which interface the table belongs to.
typedef void (*Destructor)(TK_MethodObject *);

// Erases the buffer before freeing it, so key-dependent bytes do not stay in the heap. The
// recorded size must be the allocated size, since it sets how much is erased. A null block skips
// both steps, and the reset to null and 0 makes a second call harmless.
void Wipe(unsigned char **block, unsigned int *size) {
    if (*block) {
        TK_MemSet(*block, 0, *size);
        TK_Free(*block);
    }
    *block = nullptr;
    *size = 0;
}

// Replaces a buffer by one of the new size, wiping the old contents.
int Resize(unsigned char **block, unsigned int *size, unsigned int want) {
    Wipe(block, size);
    *block = static_cast<unsigned char *>(TK_Alloc(want));
    // Wipe has already left the pair at null and 0, so a failed allocation returns with a
    // consistent empty buffer and no stale size.
    if (!*block) return TK_AE_MEMORY;
    TK_MemSet(*block, 0, want);
    *size = want;
    return 0;
}

// Turns an implementation table's code into a toolkit status and keeps 0 as success. Results of
// Resize, TK_RandomGenerate and the TK_Set calls are returned without it, because they are toolkit
// statuses already.
int Map(int code) { return code ? TK_MapImplementationError(code) : 0; }

// Picks the statuses that end the search in TK_ChooseMethod at once; after any other failure the
// next candidate is still tried.
bool Fatal(int status) {
    return status == TK_AE_MEMORY || status == TK_AE_CANCEL || status == TK_AE_HARDWARE;
}

// Prepares one candidate in a fixed order: ask the table for its sizes, allocate zeroed buffers,
// then run Init on them. Resize wipes whatever a previous candidate or an earlier init left
// behind, so implementations do not see each other's state. The key reaches just the cipher and
// key agreement tables. A kind without a case gives TK_AE_FAILURE.
int Instantiate(TK_ChooserMethod *m, const TK_MethodEntry *entry, const void *key,
                const TK_Surrender *s) {
    unsigned size = 0, work = 0, extra = 0;
    int status;
    switch (m->kind) {
    case TK_MK_CIPHER: {
        const TK_CipherTable *t = static_cast<const TK_CipherTable *>(entry->table);
        if ((status = Map(t->ContextSize(&size, key, m->params)))) return status;
        if ((status = Resize(&m->context, &m->context_size, size))) return status;
        return Map(t->Init(m->context, key, m->params, s));
    }
    case TK_MK_DIGEST: {
        const TK_DigestTable *t = static_cast<const TK_DigestTable *>(entry->table);
        if ((status = Map(t->ContextSize(&size, m->params)))) return status;
        if ((status = Resize(&m->context, &m->context_size, size))) return status;
        return Map(t->Init(m->context, m->params, s));
    }
    case TK_MK_RANDOM: {
        const TK_RandomTable *t = static_cast<const TK_RandomTable *>(entry->table);
        if ((status = Map(t->ContextSize(&size, m->params)))) return status;
        if ((status = Resize(&m->context, &m->context_size, size))) return status;
        return Map(t->Init(m->context, m->params, s));
    }
    case TK_MK_KEYGEN: {
        const TK_KeyGenTable *t = static_cast<const TK_KeyGenTable *>(entry->table);
        // Sizes fills four things here: context size, work size, the number of random bytes each
        // attempt needs, and the form of the result. The form is kept in m->result_form because
        // KeyGenKeypair and KeyGenParameters need it to store what Generate returns.
        if ((status = Map(t->Sizes(&size, &work, &extra, &m->result_form, m->params))))
            return status;
        if ((status = Resize(&m->context, &m->context_size, size))) return status;
        if ((status = Resize(&m->work, &m->work_size, work))) return status;
        if ((status = Resize(&m->random_bytes, &m->random_count, extra))) return status;
        return Map(t->Init(m->context, m->work, m->params, s));
    }
    case TK_MK_KEYAGREE: {
        const TK_KeyAgreeTable *t = static_cast<const TK_KeyAgreeTable *>(entry->table);
        // The third size is the length of the private value. Its buffer is only allocated and
        // zeroed here; AgreePhase1 fills it with random bytes.
        if ((status = Map(t->Sizes(&size, &work, &extra, key, m->params)))) return status;
        if ((status = Resize(&m->context, &m->context_size, size))) return status;
        if ((status = Resize(&m->work, &m->work_size, work))) return status;
        if ((status = Resize(&m->private_value, &m->private_len, extra))) return status;
        return Map(t->Init(m->context, m->work, key, m->params, s));
    }
    }
    return TK_AE_FAILURE;
}

// The cast relies on base sitting at the start of TK_ChooserMethod, so that the pointer handed out
// by TK_NewChooserMethod is also the address of the whole block. It is valid just for methods
// whose ops are the chooser tables below.
TK_ChooserMethod *CM(TK_MethodObject *m) { return reinterpret_cast<TK_ChooserMethod *>(m); }

// Releases the wiped buffers first, while their pointers are still readable, then clears the whole
// structure and frees it. Clearing before the release would lose the pointers. The method must not
// be touched afterwards.
void CMDestroy(TK_MethodObject *m) {
    TK_ChooserMethodRelease(CM(m));
    TK_MemSet(m, 0, sizeof(TK_ChooserMethod));
    TK_Free(m);
}

// Digest.
int DigestInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser, const TK_Surrender *s) {
    return TK_ChooseMethod(CM(m), 0, key, chooser, s);
}
int DigestUpdate(TK_MethodObject *m, const unsigned char *data, unsigned int len,
                 const TK_Surrender *s) {
    return TK_CMDigestUpdate(CM(m), data, len, s);
}
int DigestFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                const TK_Surrender *s) {
    return TK_CMDigestFinal(CM(m), out, out_len, cap, s);
}
// CMDestroy has to stay in first place in this and the other ops tables, since CallDestructor
// finds it by position.
const TK_DigestOps kDigestOps = {CMDestroy, DigestInit, DigestUpdate, DigestFinal};

// Cipher.
int CipherBlockSize(TK_MethodObject *m, unsigned int *size) { return TK_CMBlockSize(CM(m), size); }
// Direction 1 selects encryption entries in the chooser and 0 selects decryption entries. Digest,
// random, key generation and key agreement pass 0 as well, so their entries must carry direction 0
// to be found.
int CipherEncryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                      const TK_Surrender *s) {
    return TK_ChooseMethod(CM(m), 1, key, chooser, s);
}
int CipherDecryptInit(TK_MethodObject *m, TK_KeyObject *key, TK_Chooser chooser,
                      const TK_Surrender *s) {
    return TK_ChooseMethod(CM(m), 0, key, chooser, s);
}
// Serves both encryption and decryption, because the direction was settled when init chose the
// table. The algorithm object argument is ignored: chooser-backed ciphers take no random source
// here.
int CipherUpdate(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 const unsigned char *in, unsigned int in_len, TK_AlgorithmObject *,
                 const TK_Surrender *s) {
    return TK_CMCipherUpdate(CM(m), out, out_len, cap, in, in_len, s);
}
int CipherFinal(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                TK_AlgorithmObject *, const TK_Surrender *s) {
    return TK_CMCipherFinal(CM(m), out, out_len, cap, s);
}
// The update and final functions each appear twice, once per direction. An object started with
// TK_EncryptInit therefore keeps encrypting even if TK_DecryptUpdate is called on it; callers must
// keep to the calls that match their init.
const TK_CipherOps kCipherOps = {CMDestroy,         CipherBlockSize, CipherEncryptInit,
                                 CipherDecryptInit, CipherUpdate,    CipherUpdate,
                                 CipherFinal,       CipherFinal};

// Random.
int RandomInit(TK_MethodObject *m, TK_Chooser chooser, const TK_Surrender *s) {
    return TK_ChooseMethod(CM(m), 0, nullptr, chooser, s);
}
// Uses c->chosen without testing it, unlike the TK_CM functions. It depends on TK_RandomUpdate
// having passed Check with the initialised flag, which is set after TK_ChooseMethod has stored a
// table.
int RandomUpdate(TK_MethodObject *m, const unsigned char *seed, unsigned int len,
                 const TK_Surrender *s) {
    TK_ChooserMethod *c = CM(m);
    return Map(static_cast<const TK_RandomTable *>(c->chosen)->Update(c->context, seed, len, s));
}
int RandomGenerateOp(TK_MethodObject *m, unsigned char *out, unsigned int len,
                     const TK_Surrender *s) {
    TK_ChooserMethod *c = CM(m);
    return Map(static_cast<const TK_RandomTable *>(c->chosen)->Generate(c->context, out, len, s));
}
const TK_RandomOps kRandomOps = {CMDestroy, RandomInit, RandomUpdate, RandomGenerateOp};

// Key generation: Generate is retried with fresh random bytes while it answers 8.
int KeyGenRun(TK_ChooserMethod *c, void **result, TK_AlgorithmObject *random,
              const TK_Surrender *s) {
    const TK_KeyGenTable *t = static_cast<const TK_KeyGenTable *>(c->chosen);
    for (;;) {
        int status = TK_RandomGenerate(random, c->random_bytes, c->random_count, s);
        // A failing random source ends the loop here; otherwise Generate would run on bytes that
        // were not freshly drawn.
        if (status) return status;
        status = t->Generate(c->context, result, c->random_bytes, s);
        // The comparison must be made on the raw implementation code, before Map translates it.
        if (status != TK_IE_GENERATION) return Map(status);
    }
}
int KeyGenInit(TK_MethodObject *m, TK_Chooser chooser, const TK_Surrender *s) {
    return TK_ChooseMethod(CM(m), 0, nullptr, chooser, s);
}
// Stores the same result under the same form in both key objects. The public object is set first,
// so an error there returns before the private one is changed.
int KeyGenKeypair(TK_MethodObject *m, TK_KeyObject *pub, TK_KeyObject *priv,
                  TK_AlgorithmObject *random, const TK_Surrender *s) {
    TK_ChooserMethod *c = CM(m);
    void *result = nullptr;
    int status = KeyGenRun(c, &result, random, s);
    if (status) return status;
    // The cast is unchecked: a table used for key pairs must have reported a key info descriptor
    // from Sizes, while one used through KeyGenParameters must have reported an algorithm info
    // descriptor.
    const TK_KIDescriptor *form = static_cast<const TK_KIDescriptor *>(c->result_form);
    if ((status = TK_SetKeyInfoFor(pub, form, result))) return status;
    return TK_SetKeyInfoFor(priv, form, result);
}
int KeyGenParameters(TK_MethodObject *m, TK_AlgorithmObject *result_object,
                     TK_AlgorithmObject *random, const TK_Surrender *s) {
    TK_ChooserMethod *c = CM(m);
    void *result = nullptr;
    int status = KeyGenRun(c, &result, random, s);
    if (status) return status;
    return TK_SetAlgorithmInfoFor(result_object,
                                  static_cast<const TK_AIDescriptor *>(c->result_form), result);
}
const TK_KeyGenOps kKeyGenOps = {CMDestroy, KeyGenInit, KeyGenKeypair, KeyGenParameters};

// Key agreement.
int AgreeInit(TK_MethodObject *m, TK_Chooser chooser, const TK_Surrender *s) {
    return TK_ChooseMethod(CM(m), 0, nullptr, chooser, s);
}
// Draws a new private value on each call, overwriting the previous one, and passes it to the
// table, which writes the value for the other party to out. If the draw fails, the table is not
// called.
int AgreePhase1(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                TK_AlgorithmObject *random, const TK_Surrender *s) {
    TK_ChooserMethod *c = CM(m);
    int status = TK_RandomGenerate(random, c->private_value, c->private_len, s);
    if (status) return status;
    return Map(static_cast<const TK_KeyAgreeTable *>(c->chosen)->Phase1(c->context, out, out_len,
                                                                        cap, c->private_value, s));
}
// The table receives the context and the other party's value, but not private_value. Whatever it
// needs from Phase1 must be reachable through the context, so Phase1 has to come first on the same
// object, without another init in between.
int AgreePhase2(TK_MethodObject *m, unsigned char *out, unsigned int *out_len, unsigned int cap,
                const unsigned char *other, unsigned int other_len, const TK_Surrender *s) {
    TK_ChooserMethod *c = CM(m);
    return Map(static_cast<const TK_KeyAgreeTable *>(c->chosen)->Phase2(c->context, out, out_len,
                                                                        cap, other, other_len, s));
}
const TK_KeyAgreeOps kKeyAgreeOps = {CMDestroy, AgreeInit, AgreePhase1, AgreePhase2};

// Must agree with InterfaceFor: for TK_MK_CIPHER this gives kCipherOps and the other gives
// TK_CipherInterface, and OpsOf casts on the strength of that pairing. Kinds not listed fall to
// key agreement in both, so a new kind needs a case in each, and in Instantiate.
const void *OpsFor(int kind) {
    switch (kind) {
    case TK_MK_DIGEST:
        return &kDigestOps;
    case TK_MK_CIPHER:
        return &kCipherOps;
    case TK_MK_RANDOM:
        return &kRandomOps;
    case TK_MK_KEYGEN:
        return &kKeyGenOps;
    default:
        return &kKeyAgreeOps;
    }
}

TK_MethodDestroy InterfaceFor(int kind) {
    switch (kind) {
    case TK_MK_DIGEST:
        return TK_DigestInterface;
    case TK_MK_CIPHER:
        return TK_CipherInterface;
    case TK_MK_RANDOM:
        return TK_RandomInterface;
    case TK_MK_KEYGEN:
        return TK_KeyGenInterface;
    default:
        return TK_KeyAgreeInterface;
    }
}

// Reads the first pointer of the ops table as a destructor. This works for any ops type that
// begins with one, whatever follows it.
void CallDestructor(TK_MethodObject *m) { (*static_cast<const Destructor *>(m->ops))(m); }

// Entry-point checks: the object, then the interface, then (for Update and
// Final) the initialised flag.
int Check(TK_AlgorithmObject *a, TK_MethodDestroy interface, bool needs_init,
          int bad_object = TK_AE_ALGORITHM_OBJ, int not_initialised = TK_AE_NOT_INITIALIZED) {
    if (!TK_ValidAlgorithm(a)) return bad_object;
    if (!a->method) return TK_AE_NO_ALGORITHM_INFO;
    if (a->method->destroy != interface) return TK_AE_METHOD_KIND;
    if (needs_init && !a->initialised) return not_initialised;
    return 0;
}

// A null key is accepted, as not every algorithm needs one; a key that is given must be valid.
int CheckKey(TK_KeyObject *key) { return key && !TK_ValidKey(key) ? TK_AE_KEY_OBJ : 0; }
// Also lets null through. It looks at validity alone; whether the object is a random algorithm and
// has been initialised is tested by TK_RandomGenerate when bytes are drawn.
int CheckRandom(TK_AlgorithmObject *r) { return r && !TK_ValidAlgorithm(r) ? TK_AE_RANDOM_OBJ : 0; }

// The cast is correct only after Check has matched the interface, so each entry point calls Check
// first.
template <typename Ops>
const Ops *OpsOf(TK_AlgorithmObject *a) {
    return static_cast<const Ops *>(a->method->ops);
}

// Sets the flag that Check demands for later calls, and does so only when init succeeded. The
// status passes through unchanged.
int Initialised(TK_AlgorithmObject *a, int status) {
    if (status == 0) a->initialised = 1;
    return status;
}

}  // namespace

// The seven interface functions share one body but must keep distinct addresses, because Check
// compares them to tell the kinds apart. Called as m->destroy, each leads through the ops table to
// the concrete destructor.
void TK_DigestInterface(TK_MethodObject *m) { CallDestructor(m); }
void TK_EncodingInterface(TK_MethodObject *m) { CallDestructor(m); }
void TK_CipherInterface(TK_MethodObject *m) { CallDestructor(m); }
void TK_RandomInterface(TK_MethodObject *m) { CallDestructor(m); }
void TK_SignatureInterface(TK_MethodObject *m) { CallDestructor(m); }
void TK_KeyGenInterface(TK_MethodObject *m) { CallDestructor(m); }
void TK_KeyAgreeInterface(TK_MethodObject *m) { CallDestructor(m); }

// Zeroing comes first so that the buffer pointers are null when Resize or Wipe first sees them.
// The descriptor and params are kept as pointers, so both must outlive the method. base.ops stays
// null; the caller has to fill it in before the method is used or destroyed through its interface.
void TK_ChooserMethodSetup(TK_ChooserMethod *m, int kind, const TK_AIDescriptor *ai,
                           const void *params) {
    TK_MemSet(m, 0, sizeof *m);
    m->base.destroy = InterfaceFor(kind);
    m->ai = ai;
    m->params = params;
    m->kind = kind;
}

// Frees the buffers but keeps the structure, its kind, descriptor and params, so TK_ChooseMethod
// can be run on it again. With chosen at null, the TK_CM functions answer TK_AE_NOT_INITIALIZED
// until then. Repeated calls do no harm.
void TK_ChooserMethodRelease(TK_ChooserMethod *m) {
    Wipe(&m->context, &m->context_size);
    Wipe(&m->work, &m->work_size);
    Wipe(&m->random_bytes, &m->random_count);
    Wipe(&m->private_value, &m->private_len);
    m->chosen = nullptr;
}

// Returns null when memory runs out. The caller owns the method and disposes of it through its
// destroy pointer, which ends in CMDestroy.
TK_MethodObject *TK_NewChooserMethod(int kind, const TK_AIDescriptor *ai, const void *params) {
    TK_ChooserMethod *m = static_cast<TK_ChooserMethod *>(TK_Alloc(sizeof(TK_ChooserMethod)));
    if (!m) return nullptr;
    TK_ChooserMethodSetup(m, kind, ai, params);
    m->base.ops = OpsFor(kind);
    return &m->base;
}

// Walks a null-terminated list and takes the first entry that starts successfully, so list order
// is preference order. Suppose the first entry has another descriptor, the second fails with a
// non-fatal status and the third works: the first is skipped, the second's status is noted, and
// the call returns 0 with the third's table. Had the third failed too, its status would be
// returned. A null or unmatched list gives TK_AE_NO_METHOD.
int TK_ChooseMethod(TK_ChooserMethod *m, unsigned int direction, TK_KeyObject *key,
                    TK_Chooser chooser, const TK_Surrender *s) {
    int result = TK_AE_NO_METHOD;
    for (const TK_MethodEntry *const *p = chooser; p && *p; p++) {
        const TK_MethodEntry *entry = *p;
        // Descriptors are compared by address, so an entry must point to the very descriptor
        // object the method was set up with.
        if (entry->ai != m->ai || entry->direction != direction) continue;
        void *key_data = nullptr;
        int status = 0;
        // An entry without a ki gets a null key_data. If the key cannot be supplied in the form
        // the entry wants, that counts as this candidate's failure and the next may accept another
        // form.
        if (entry->ki) status = TK_GetKeyInfoFor(&key_data, key, entry->ki);
        if (status == 0) status = Instantiate(m, entry, key_data, s);
        if (status == 0) {
            // Recorded only after Init succeeded, so table and context belong together.
            m->chosen = entry->table;
            return 0;
        }
        if (Fatal(status)) return status;
        result = status;
    }
    return result;
}

// The TK_CM functions can be called directly on a TK_ChooserMethod, without an algorithm object
// and its initialised flag, so they test chosen themselves.
int TK_CMDigestUpdate(TK_ChooserMethod *m, const unsigned char *data, unsigned int len,
                      const TK_Surrender *s) {
    if (!m->chosen) return TK_AE_NOT_INITIALIZED;
    return Map(static_cast<const TK_DigestTable *>(m->chosen)->Update(m->context, data, len, s));
}

int TK_CMDigestFinal(TK_ChooserMethod *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const TK_Surrender *s) {
    if (!m->chosen) return TK_AE_NOT_INITIALIZED;
    return Map(
        static_cast<const TK_DigestTable *>(m->chosen)->Final(m->context, out, out_len, cap, s));
}

// The output length is zeroed before anything can fail, so a caller that adds up lengths counts
// nothing for an uninitialised method. out_len must therefore not be null.
int TK_CMCipherUpdate(TK_ChooserMethod *m, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, const unsigned char *in, unsigned int in_len,
                      const TK_Surrender *s) {
    *out_len = 0;
    if (!m->chosen) return TK_AE_NOT_INITIALIZED;
    return Map(static_cast<const TK_CipherTable *>(m->chosen)->Update(m->context, out, out_len, cap,
                                                                      in, in_len, s));
}

int TK_CMCipherFinal(TK_ChooserMethod *m, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const TK_Surrender *s) {
    *out_len = 0;
    if (!m->chosen) return TK_AE_NOT_INITIALIZED;
    return Map(
        static_cast<const TK_CipherTable *>(m->chosen)->Final(m->context, out, out_len, cap, s));
}

// Needs a chosen table, since the size is asked of the implementation with its context and not of
// the descriptor.
int TK_CMBlockSize(TK_ChooserMethod *m, unsigned int *size) {
    if (!m->chosen) return TK_AE_NOT_INITIALIZED;
    return Map(static_cast<const TK_CipherTable *>(m->chosen)->BlockSize(m->context, size));
}

// Entry points.

int TK_DigestInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                  const TK_Surrender *s) {
    int status = Check(a, TK_DigestInterface, false);
    if (status || (status = CheckKey(key))) return status;
    return Initialised(a, OpsOf<TK_DigestOps>(a)->Init(a->method, key, chooser, s));
}
int TK_DigestUpdate(TK_AlgorithmObject *a, const unsigned char *data, unsigned int len,
                    const TK_Surrender *s) {
    int status = Check(a, TK_DigestInterface, true);
    return status ? status : OpsOf<TK_DigestOps>(a)->Update(a->method, data, len, s);
}
// The flag stays set after Final, so Check lets further calls through; what they do is decided by
// the method.
int TK_DigestFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                   unsigned int cap, const TK_Surrender *s) {
    int status = Check(a, TK_DigestInterface, true);
    return status ? status : OpsOf<TK_DigestOps>(a)->Final(a->method, out, out_len, cap, s);
}

// Encoding methods take no key, chooser or surrender context. Encoding and decoding share one
// initialised flag, so the caller must match update and final calls to the init it used.
int TK_EncodeInit(TK_AlgorithmObject *a) {
    int status = Check(a, TK_EncodingInterface, false);
    return status ? status : Initialised(a, OpsOf<TK_EncodingOps>(a)->EncodeInit(a->method));
}
int TK_EncodeUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, const unsigned char *in, unsigned int in_len) {
    int status = Check(a, TK_EncodingInterface, true);
    return status
               ? status
               : OpsOf<TK_EncodingOps>(a)->EncodeUpdate(a->method, out, out_len, cap, in, in_len);
}
int TK_EncodeFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                   unsigned int cap) {
    int status = Check(a, TK_EncodingInterface, true);
    return status ? status : OpsOf<TK_EncodingOps>(a)->EncodeFinal(a->method, out, out_len, cap);
}
int TK_DecodeInit(TK_AlgorithmObject *a) {
    int status = Check(a, TK_EncodingInterface, false);
    return status ? status : Initialised(a, OpsOf<TK_EncodingOps>(a)->DecodeInit(a->method));
}
int TK_DecodeUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, const unsigned char *in, unsigned int in_len) {
    int status = Check(a, TK_EncodingInterface, true);
    return status
               ? status
               : OpsOf<TK_EncodingOps>(a)->DecodeUpdate(a->method, out, out_len, cap, in, in_len);
}
int TK_DecodeFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                   unsigned int cap) {
    int status = Check(a, TK_EncodingInterface, true);
    return status ? status : OpsOf<TK_EncodingOps>(a)->DecodeFinal(a->method, out, out_len, cap);
}

int TK_EncryptInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s) {
    int status = Check(a, TK_CipherInterface, false);
    if (status || (status = CheckKey(key))) return status;
    return Initialised(a, OpsOf<TK_CipherOps>(a)->EncryptInit(a->method, key, chooser, s));
}
// The random object is validated here and handed on for methods that need it; the chooser-backed
// CipherUpdate ignores it.
int TK_EncryptUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const unsigned char *in, unsigned int in_len,
                     TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_CipherInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_CipherOps>(a)->EncryptUpdate(a->method, out, out_len, cap, in, in_len, random,
                                                 s);
}
int TK_EncryptFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_CipherInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_CipherOps>(a)->EncryptFinal(a->method, out, out_len, cap, random, s);
}
int TK_DecryptInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                   const TK_Surrender *s) {
    int status = Check(a, TK_CipherInterface, false);
    if (status || (status = CheckKey(key))) return status;
    return Initialised(a, OpsOf<TK_CipherOps>(a)->DecryptInit(a->method, key, chooser, s));
}
int TK_DecryptUpdate(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                     unsigned int cap, const unsigned char *in, unsigned int in_len,
                     TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_CipherInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_CipherOps>(a)->DecryptUpdate(a->method, out, out_len, cap, in, in_len, random,
                                                 s);
}
int TK_DecryptFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                    unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_CipherInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_CipherOps>(a)->DecryptFinal(a->method, out, out_len, cap, random, s);
}

// Signature methods get the key and chooser passed straight through. InterfaceFor has no signature
// case, so TK_ChooserMethodSetup by itself does not produce a method that passes this check.
int TK_SignInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                const TK_Surrender *s) {
    int status = Check(a, TK_SignatureInterface, false);
    if (status || (status = CheckKey(key))) return status;
    return Initialised(a, OpsOf<TK_SignatureOps>(a)->SignInit(a->method, key, chooser, s));
}
int TK_SignUpdate(TK_AlgorithmObject *a, const unsigned char *data, unsigned int len,
                  const TK_Surrender *s) {
    int status = Check(a, TK_SignatureInterface, true);
    return status ? status : OpsOf<TK_SignatureOps>(a)->SignUpdate(a->method, data, len, s);
}
int TK_SignFinal(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len, unsigned int cap,
                 TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_SignatureInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_SignatureOps>(a)->SignFinal(a->method, out, out_len, cap, random, s);
}
int TK_VerifyInit(TK_AlgorithmObject *a, TK_KeyObject *key, TK_Chooser chooser,
                  const TK_Surrender *s) {
    int status = Check(a, TK_SignatureInterface, false);
    if (status || (status = CheckKey(key))) return status;
    return Initialised(a, OpsOf<TK_SignatureOps>(a)->VerifyInit(a->method, key, chooser, s));
}
int TK_VerifyUpdate(TK_AlgorithmObject *a, const unsigned char *data, unsigned int len,
                    const TK_Surrender *s) {
    int status = Check(a, TK_SignatureInterface, true);
    return status ? status : OpsOf<TK_SignatureOps>(a)->VerifyUpdate(a->method, data, len, s);
}
// The signature is input here and there is no output parameter, so the verdict is the returned
// status and callers must not ignore it.
int TK_VerifyFinal(TK_AlgorithmObject *a, const unsigned char *signature, unsigned int len,
                   TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_SignatureInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_SignatureOps>(a)->VerifyFinal(a->method, signature, len, random, s);
}

// Uses TK_AE_RANDOM_OBJ for an invalid object. When random generation runs inside key generation
// or agreement, the caller can thus tell a bad random source from a bad main object.
int TK_RandomInit(TK_AlgorithmObject *a, TK_Chooser chooser, const TK_Surrender *s) {
    int status = Check(a, TK_RandomInterface, false, TK_AE_RANDOM_OBJ);
    return status ? status : Initialised(a, OpsOf<TK_RandomOps>(a)->Init(a->method, chooser, s));
}
int TK_RandomUpdate(TK_AlgorithmObject *a, const unsigned char *seed, unsigned int len,
                    const TK_Surrender *s) {
    int status = Check(a, TK_RandomInterface, true, TK_AE_RANDOM_OBJ, TK_AE_RANDOM_NOT_INITIALIZED);
    return status ? status : OpsOf<TK_RandomOps>(a)->Update(a->method, seed, len, s);
}
int TK_RandomGenerate(TK_AlgorithmObject *a, unsigned char *out, unsigned int len,
                      const TK_Surrender *s) {
    int status = Check(a, TK_RandomInterface, true, TK_AE_RANDOM_OBJ, TK_AE_RANDOM_NOT_INITIALIZED);
    return status ? status : OpsOf<TK_RandomOps>(a)->Generate(a->method, out, len, s);
}

int TK_GenerateInit(TK_AlgorithmObject *a, TK_Chooser chooser, const TK_Surrender *s) {
    int status = Check(a, TK_KeyGenInterface, false);
    return status ? status : Initialised(a, OpsOf<TK_KeyGenOps>(a)->Init(a->method, chooser, s));
}
int TK_GenerateKeypair(TK_AlgorithmObject *a, TK_KeyObject *public_key, TK_KeyObject *private_key,
                       TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_KeyGenInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    // Both objects are required, so TK_ValidKey is applied directly, without the pass that
    // CheckKey gives to null. Testing them before the call avoids generating a pair that could not
    // be stored.
    if (!TK_ValidKey(public_key) || !TK_ValidKey(private_key)) return TK_AE_KEY_OBJ;
    return OpsOf<TK_KeyGenOps>(a)->GenerateKeypair(a->method, public_key, private_key, random, s);
}
int TK_GenerateParameters(TK_AlgorithmObject *a, TK_AlgorithmObject *result,
                          TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_KeyGenInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    // Only validity is asked of the result object, not an interface or the initialised flag,
    // because its algorithm info is what this call is about to set.
    if (!TK_ValidAlgorithm(result)) return TK_AE_ALGORITHM_OBJ;
    return OpsOf<TK_KeyGenOps>(a)->GenerateParameters(a->method, result, random, s);
}

int TK_KeyAgreeInit(TK_AlgorithmObject *a, TK_Chooser chooser, const TK_Surrender *s) {
    int status = Check(a, TK_KeyAgreeInterface, false);
    return status ? status : Initialised(a, OpsOf<TK_KeyAgreeOps>(a)->Init(a->method, chooser, s));
}
// One flag covers both phases, so Check does not enforce their order; the caller must run Phase1
// before Phase2.
int TK_KeyAgreePhase1(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, TK_AlgorithmObject *random, const TK_Surrender *s) {
    int status = Check(a, TK_KeyAgreeInterface, true);
    if (status || (status = CheckRandom(random))) return status;
    return OpsOf<TK_KeyAgreeOps>(a)->Phase1(a->method, out, out_len, cap, random, s);
}
int TK_KeyAgreePhase2(TK_AlgorithmObject *a, unsigned char *out, unsigned int *out_len,
                      unsigned int cap, const unsigned char *other, unsigned int other_len,
                      const TK_Surrender *s) {
    int status = Check(a, TK_KeyAgreeInterface, true);
    return status ? status
                  : OpsOf<TK_KeyAgreeOps>(a)->Phase2(a->method, out, out_len, cap, other, other_len,
                                                     s);
}
