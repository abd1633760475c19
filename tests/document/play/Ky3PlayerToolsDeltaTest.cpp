// Compressed blobs and value deltas, with values made by the embedded
// interpreter.
#include "ScriptValueTestSupport.h"

#include <memory>
#include <random>
#include <string>

using namespace valuetest;

namespace {

// Python helpers: canon (a text of a value that shows its types and not its
// dictionary order) and norm (booleans as ints, as copies make them).
const char* const pythonHelpers =
    "def canon(v):\n"
    "    if isinstance(v, dict):\n"
    "        return '{' + ', '.join(sorted(canon(k) + ': ' + canon(x) for k, x in v.items())) + '}'\n"
    "    if isinstance(v, (list, tuple)):\n"
    "        return type(v).__name__ + '[' + ', '.join(canon(x) for x in v) + ']'\n"
    "    return type(v).__name__ + ':' + repr(v)\n"
    "def norm(v):\n"
    "    if isinstance(v, bool): return int(v)\n"
    "    if isinstance(v, list): return [norm(x) for x in v]\n"
    "    if isinstance(v, tuple): return tuple(norm(x) for x in v)\n"
    "    if isinstance(v, dict): return {k: norm(x) for k, x in v.items()}\n"
    "    return v\n";

using ValueDeltas = ScriptValueTest;

// Gives the length field of a blob, highest byte first. The braces build the string from single
// characters, so zero bytes stay in it: 100000 gives 00 01 86 A0.
std::string bigEndian(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

}  // namespace

// Each kind of value and change: the delta built, and the old value after
// applying it to a fresh copy.
TEST_F(ValueDeltas, BuiltAndApplied)
{
    // A delta is a flat list of codes, read while walking the old value: 0 replaces the value here
    // by the next item, 1 skips as many steps as the next item says, 2 deletes a key, 3 starts
    // added pairs of key and value that 4 closes, 5 deletes a list element, and 6 inserts the next
    // item before the current element or at the end. Added values are not codes: in 3, 'd', 4, 4
    // the first 4 is the value and the second closes the pairs.
    struct Case {
        const char* oldValue;
        const char* newValue;
        const char* delta;
    };
    // A list takes one step for itself and then, per element, one for its place and the steps of
    // its value. In [1, 2, 3] the last value comes after 1 + 2 + 2 + 1 = 6 steps, and index 1 is
    // deleted after 1 + 2 = 3. A dictionary takes no step of its own, only one per key and those
    // of the value, so the second value of {1: 'a', 2: 'b'} comes after 3. A tuple has no places,
    // only itself and its values: the 3 in (1, (2, 3)) comes after 4.
    const Case cases[] = {
        {"5", "5", "NoneType:None"},
        {"5", "6", "[int:0, int:6]"},
        {"{}", "{}", "NoneType:None"},
        {"[]", "[]", "NoneType:None"},
        {"({}, [])", "({}, [])", "NoneType:None"},
        {"[1, 2, 3]", "[1, 2, 4]", "[int:1, int:6, int:0, int:4]"},
        {"[1, 2, 3]", "[1, 5, 3]", "[int:1, int:4, int:0, int:5]"},
        {"['a', 'x', 'b', 'c']", "['a', 'b', 'c']", "[int:1, int:3, int:5]"},
        {"['a', 'b']", "['a', 'b', 'c']", "[int:1, int:5, int:6, str:'c']"},
        {"['x', 'a', 'b']", "['a', 'b']", "[int:1, int:1, int:5]"},
        {"['a', 'b']", "['x', 'a', 'b']", "[int:1, int:1, int:6, str:'x']"},
        {"['a', 'b', 'c']", "['a', 'b']", "[int:1, int:5, int:5]"},
        {"[1, 2]", "[1, 2, 3, 4]", "[int:0, [int:1, int:2, int:3, int:4]]"},
        {"{'a': 1}", "{'a': 2}", "[int:1, int:1, int:0, int:2]"},
        {"{'a': 1}", "{}", "[int:2]"},
        {"{}", "{'b': 1}", "[int:3, str:'b', int:1, int:4]"},
        {"[None, 5]", "[None, 6]", "[int:1, int:4, int:0, int:6]"},
        // Keys in the order of their texts; added entries after the last key.
        {"{'b': 1, 'a': [1], 'c': 3}", "{'c': 3, 'a': [1, 2], 'd': 4}",
         "[int:1, int:4, int:6, int:2, int:2, int:1, int:2, int:3, str:'d', int:4, int:4]"},
        // Types: a float equal to an int is a change, as is True for 1.0.
        {"[1, 'a', b'b', 2.0]", "[1.0, 'a', b'c', True]",
         "[int:1, int:2, int:0, float:1.0, int:1, int:3, int:0, bytes:b'c', int:1, int:1, int:0, int:1]"},
        {"(1, (2, 3))", "(1, (2, 4))", "[int:1, int:4, int:0, int:4]"},
        {"(1, 2)", "(1, 2, 3)", "[int:0, (int:1, int:2, int:3,)]"},
        {"float('nan')", "float('nan')", "NoneType:None"},
        {"len", "[1]", "[int:0, [int:1]]"},
        {"{1: 'a', 2: 'b'}", "{1: 'a', 2: 'c'}", "[int:1, int:3, int:0, str:'c']"},
        // A list (dictionary) walked last would take the 6 (3) of the one
        // around it: that element is given as a replacement.
        {"[[1]]", "[[1], 2]", "[int:1, int:2, int:0, [int:1], int:6, int:2]"},
        {"[[1], 'b']", "[[1], 'x', 'b']", "[int:1, int:2, int:0, [int:1], int:6, str:'x']"},
        {"[(0, [])]", "[(0, []), 2]", "[int:1, int:2, int:0, (int:0, [],), int:6, int:2]"},
        {"{'z': {}}", "{'z': {}, 'y': 1}", "[int:1, int:1, int:0, {}, int:3, str:'y', int:1, int:4]"},
        {"{'a': {'b': {}}, 'c': 2}", "{'a': {'b': {}}, 'c': 2, 'd': 3}", "[int:1, int:4, int:3, str:'d', int:3, int:4]"},
        {"{'z': {'q': 1}}", "{'z': {'q': 1, 'r': 2}, 'y': 1}",
         "[int:1, int:3, int:3, str:'r', int:2, int:4, int:3, str:'y', int:1, int:4]"},
        {"{'z': [[]]}", "{'z': [[]], 'y': 1}", "[int:1, int:4, int:3, str:'y', int:1, int:4]"},
        // A dictionary that walks no key begins where the one before it ends.
        {"({'a': 1}, {})", "({'a': 1}, {'b': 2})", "[int:1, int:3, int:0, {str:'b': int:2}]"},
        {"[{}, {}]", "[{}, {'b': 2}]", "[int:1, int:3, int:3, str:'b', int:2, int:4]"},
        {"({}, 'a')", "({}, 'b')", "[int:1, int:1, int:0, {}, int:0, str:'b']"},
        {"(({},), {})", "(({},), {'b': 2})", "[int:1, int:2, int:0, {}, int:0, {str:'b': int:2}]"},
        {"{'g': {'c': {'x': 1}, 'd': {}}}", "{'g': {'c': {'x': 1}, 'd': {}}, 'b': 1}",
         "[int:1, int:1, int:0, {str:'c': {str:'x': int:1}, str:'d': {}}, int:3, str:'b', int:1, int:4]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oldValue) + " -> " + c.newValue);
        // Values are compared through their canon text and not with ==, because True, 1 and 1.0
        // are equal in Python while nan does not equal itself. norm is needed since a True copied
        // into the delta arrives as 1. The delta is copied before it is applied, because applying
        // uses up its counts and the delta itself is part of the result.
        PyObject* result = run(std::string(pythonHelpers) + "old = " + c.oldValue + "\nnew = " + c.newValue +
                               "\nbefore = repr(old)\n"
                               "delta = valuetools.buildDelta(old, new)\n"
                               "fresh = " + c.oldValue + "\n"
                               "after = valuetools.applyDelta(fresh, valuetools.deepCopy(delta))\n"
                               "result = (delta, canon(norm(after)) == canon(norm(new)), repr(old) == before)");
        ASSERT_NE(result, nullptr);
        // The items are borrowed from the tuple, so they are read before it is released.
        EXPECT_EQ(canon(PyTuple_GET_ITEM(result, 0)), c.delta);
        EXPECT_EQ(PyTuple_GET_ITEM(result, 1), Py_True) << "applying it gives the new value";
        EXPECT_EQ(PyTuple_GET_ITEM(result, 2), Py_True) << "building leaves the old value alone";
        Py_DECREF(result);
    }
}

// Containers change in place; a delta's skip counts are used up, so it
// applies once; a tuple is never written into.
TEST_F(ValueDeltas, AppliedInPlaceAndOnce)
{
    // The first delta is [1, 7, 0, 4]: key 'a', the list, two elements of two steps each and the
    // place of the third make 1 + 1 + 4 + 1 = 7. Applying it to first uses up the 7 in the delta
    // itself, so the same delta no longer reaches the 3 in second. For tuples a new one is made:
    // holder gets it under 't' and r4 is one, while shared stays (1, 2). A delta that is None or
    // not a list gives the value back unchanged.
    PyObject* result = run(
        "old = {'a': [1, 2, 3], 'b': 1}\n"
        "new = {'a': [1, 2, 4], 'b': 1}\n"
        "delta = valuetools.buildDelta(old, new)\n"
        "first = {'a': [1, 2, 3], 'b': 1}\n"
        "inner = first['a']\n"
        "r1 = valuetools.applyDelta(first, delta)\n"
        "second = {'a': [1, 2, 3], 'b': 1}\n"
        "r2 = valuetools.applyDelta(second, delta)\n"
        "shared = (1, 2)\n"
        "holder = {'t': shared}\n"
        "d = valuetools.buildDelta({'t': (1, 2)}, {'t': (1, 3)})\n"
        "r3 = valuetools.applyDelta(holder, d)\n"
        "r4 = valuetools.applyDelta(shared, valuetools.buildDelta((1, 2), (5, 2)))\n"
        "result = (r1 is first, inner is first['a'], first, second, shared, holder, r3 is holder, r4,\n"
        "          valuetools.applyDelta(7, None), valuetools.applyDelta(7, 'not a list'),\n"
        "          valuetools.applyDelta(7, [0, 8]))");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(canon(result),
              "(bool:True, bool:True, {str:'a': [int:1, int:2, int:4], str:'b': int:1}, "
              "{str:'a': [int:1, int:2, int:3], str:'b': int:1}, (int:1, int:2,), {str:'t': (int:1, int:3,)}, "
              "bool:True, (int:5, int:2,), int:7, int:7, int:8,)");
    Py_DECREF(result);
}

// Malformed deltas end the walk; what was applied stays, no error is set.
TEST_F(ValueDeltas, MalformedDeltas)
{
    struct Case {
        const char* delta;
        const char* after;
    };
    // The target is [1, {'k': 2}]. Its steps are the list, the place and value of 1, the place of
    // the dictionary, key 'k' and the value 2. A skip of 4 therefore stands at the dictionary and
    // at its first key at once: 3 adds entries there, while 0 replaces the whole dictionary. A
    // skip of 5 reaches the 2. Deletions left over once the list is empty change nothing, and
    // several insertions at one place keep their order.
    const Case cases[] = {
        {"['x']", "[int:1, {str:'k': int:2}]"},
        {"[1]", "[int:1, {str:'k': int:2}]"},
        {"[1, -3, 0, 9]", "[int:1, {str:'k': int:2}]"},
        {"[1, 0, 0, 9]", "[int:1, {str:'k': int:2}]"},
        {"[1, 10**30]", "[int:1, {str:'k': int:2}]"},
        {"[1, 'many']", "[int:1, {str:'k': int:2}]"},
        {"[1.0, 2]", "[int:1, {str:'k': int:2}]"},
        {"[9]", "[int:1, {str:'k': int:2}]"},
        {"[1, 2, 0]", "[int:1, {str:'k': int:2}]"},
        {"[1, 2, 1, 'x', 0, 9]", "[int:1, {str:'k': int:2}]"},
        {"[1, 1, 6]", "[int:1, {str:'k': int:2}]"},
        // Entries added into the dictionary, with and without the closing 4,
        // and with a key that cannot be one.
        {"[1, 4, 3, 'added', 5, 4]", "[int:1, {str:'added': int:5, str:'k': int:2}]"},
        {"[1, 4, 3, 'added', 5]", "[int:1, {str:'added': int:5, str:'k': int:2}]"},
        {"[1, 4, 3, 'added']", "[int:1, {str:'k': int:2}]"},
        {"[1, 4, 3, [], 5, 4]", "[int:1, {str:'k': int:2}]"},
        {"[1, 5, 0, 7]", "[int:1, {str:'k': int:7}]"},
        // Well-formed but not built for this value: it changes what it finds.
        {"[1, 4, 0, 7]", "[int:1, int:7]"},
        {"[5, 5, 5, 5, 5]", "[]"},
        {"[1, 1, 6, 'a', 6, 'b', 6, 'c']", "[str:'a', str:'b', str:'c', int:1, {str:'k': int:2}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        PyObject* result = run(std::string("result = valuetools.applyDelta([1, {'k': 2}], ") + c.delta + ")");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(canon(result), c.after);
        // A list used as a key is unhashable, for instance, and an error left pending from that
        // would disturb later Python calls.
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        Py_DECREF(result);
    }
}

// Containers holding themselves or nested too deep diff and apply to
// nothing there, without running the stack out.
TEST_F(ValueDeltas, ContainersHoldingThemselvesAndDeepNesting)
{
    // a and b each hold themselves as second element. Their delta replaces 1 by 2, steps over the
    // second place and puts None there, where the diff would otherwise start over. The nested
    // lists end in the same replacement by None instead of an insertion of the innermost 1.
    // Applying has to return as well: deep1 has 3001 lists and 3000 places, 6001 steps in all, so
    // a skip of 10000 never gets to the 0 behind it.
    PyObject* result = run(
        "a = [1]\na.append(a)\nb = [2]\nb.append(b)\n"
        "d1 = valuetools.buildDelta(a, b)\n"
        "deep1 = []\nat = deep1\n"
        "for i in range(3000):\n    at.append([])\n    at = at[0]\n"
        "deep2 = []\nat = deep2\n"
        "for i in range(3000):\n    at.append([])\n    at = at[0]\n"
        "at.append(1)\n"
        "d2 = valuetools.buildDelta(deep1, deep2)\n"
        "applied = valuetools.applyDelta(a, [1, 2, 1, 1, 1, 1])\n"
        "deepApplied = valuetools.applyDelta(deep1, [1, 10000, 0, 5])\n"
        "result = (d1, d2[-2:], applied is a, deepApplied is deep1)");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(canon(PyTuple_GET_ITEM(result, 0)), "[int:1, int:2, int:0, int:2, int:1, int:1, int:0, NoneType:None]");
    EXPECT_EQ(canon(PyTuple_GET_ITEM(result, 1)), "[int:0, NoneType:None]");
    // Containers are changed in place, so both applications must hand back the very object they
    // were given.
    EXPECT_EQ(PyTuple_GET_ITEM(result, 2), Py_True);
    EXPECT_EQ(PyTuple_GET_ITEM(result, 3), Py_True);
    Py_DECREF(result);
}

// Random trees of dictionaries, lists, tuples and scalars, changed at random:
// applying the delta to a copy of the old tree always gives the new one.
TEST_F(ValueDeltas, RandomChangesRoundTrip)
{
    // The fixed seed gives the same trees on each run with the same interpreter. tree nests
    // containers at most four deep, since from depth 4 on it returns scalars. An edited list loses
    // or gains at most one element, which keeps it within what single deletions and insertions can
    // express. The old tree is copied before applying because that works in place and old is still
    // compared afterwards. Three failures at most are returned, to keep the message readable.
    PyObject* result = run(std::string(pythonHelpers) +
        "import random\n"
        "rng = random.Random(26)\n"
        "def scalar():\n"
        "    return rng.choice([None, True, 0, 1, -7, 2.5, 'a', 'b', '\\u0416', b'x', '', 10**20])\n"
        "def tree(depth):\n"
        "    kind = rng.randrange(5) if depth < 4 else 0\n"
        "    if kind == 0: return scalar()\n"
        "    if kind == 1: return [tree(depth + 1) for _ in range(rng.randrange(4))]\n"
        "    if kind == 2: return tuple(tree(depth + 1) for _ in range(rng.randrange(3)))\n"
        "    return {rng.choice('abcdefg'): tree(depth + 1) for _ in range(rng.randrange(4))}\n"
        "def change(v, depth=0):\n"
        "    r = rng.random()\n"
        "    if r < 0.1 or depth > 5: return tree(depth)\n"
        "    if isinstance(v, list):\n"
        "        v = [change(x, depth + 1) if rng.random() < 0.3 else x for x in v]\n"
        "        if v and rng.random() < 0.3: del v[rng.randrange(len(v))]\n"
        "        elif rng.random() < 0.3: v.insert(rng.randrange(len(v) + 1), tree(depth + 1))\n"
        "        return v\n"
        "    if isinstance(v, tuple):\n"
        "        return tuple(change(x, depth + 1) if rng.random() < 0.3 else x for x in v)\n"
        "    if isinstance(v, dict):\n"
        "        v = {k: (change(x, depth + 1) if rng.random() < 0.3 else x) for k, x in v.items()}\n"
        "        if v and rng.random() < 0.3: del v[rng.choice(list(v))]\n"
        "        if rng.random() < 0.3: v[rng.choice('abcdefgh')] = tree(depth + 1)\n"
        "        return v\n"
        "    return scalar() if r < 0.5 else v\n"
        "failures = []\n"
        "for i in range(1500):\n"
        "    old = tree(0)\n"
        "    new = change(old)\n"
        "    delta = valuetools.buildDelta(old, new)\n"
        "    after = valuetools.applyDelta(valuetools.deepCopy(old), delta)\n"
        "    equal = canon(norm(old)) == canon(norm(new))\n"
        "    # Copies turn booleans into ints; equal dictionaries give an empty delta.\n"
        "    if canon(norm(after)) != canon(norm(new)) or (delta is None and not equal) or \\\n"
        "            (equal and delta not in (None, [])):\n"
        "        failures.append((old, new, delta, after))\n"
        "result = failures[:3]");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(canon(result), "[]");
    Py_DECREF(result);
}

TEST_F(ValueDeltas, Blobs)
{
    // The C++ standard fixes the sequence of this generator, so a given seed makes the same noise
    // everywhere.
    std::mt19937 random(26);
    // Incompressible bytes beyond the room of raw length + 504: stored whole.
    std::string noise(3 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // The sizes run from no bytes and a single one over a long run that compresses well to 3 << 20
    // = 3145728 bytes of noise.
    const std::string inputs[] = {std::string(), "x", std::string(100000, 'a'), noise};
    for (const std::string& raw : inputs) {
        SCOPED_TRACE(raw.size());
        std::string blob;
        ASSERT_TRUE(Ky3PlayerTools::compressToNSData(raw.data(), raw.size(), Ky3PlayerTools::blobTag("CTRL"), blob));
        // The header is eight bytes, the tag and then the uncompressed length. The checks below
        // damage the tag, the data and the length one at a time.
        EXPECT_EQ(blob.substr(0, 8), "CTRL" + bigEndian(static_cast<uint32_t>(raw.size())));
        // The old content has to be replaced and not appended to; with the empty input, back must
        // come out empty.
        std::string back = "left over";
        EXPECT_TRUE(Ky3PlayerTools::decompressFromNSData(blob, back, Ky3PlayerTools::blobTag("CTRL")));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of noise.
        EXPECT_TRUE(back == raw);
        // A blob with another tag is refused, and the output is emptied instead of keeping the
        // result of the call before.
        EXPECT_FALSE(Ky3PlayerTools::decompressFromNSData(blob, back, Ky3PlayerTools::blobTag("DATA")));
        EXPECT_TRUE(back.empty());
        // Cut, or claiming another length: no block.
        EXPECT_FALSE(Ky3PlayerTools::decompressFromNSData(blob.substr(0, blob.size() - 1), back,
                                                          Ky3PlayerTools::blobTag("CTRL")));
        // The length field lies at bytes 4 to 7. One byte too many is refused just as one too few
        // is below, so the claimed length must match the data exactly.
        std::string longer = blob;
        longer.replace(4, 4, bigEndian(static_cast<uint32_t>(raw.size() + 1)));
        EXPECT_FALSE(Ky3PlayerTools::decompressFromNSData(longer, back, Ky3PlayerTools::blobTag("CTRL")));
        // With no bytes there is no smaller length to claim: the size minus one would wrap around
        // to 0xFFFFFFFF.
        if (!raw.empty()) {
            std::string shorter = blob;
            shorter.replace(4, 4, bigEndian(static_cast<uint32_t>(raw.size() - 1)));
            EXPECT_FALSE(Ky3PlayerTools::decompressFromNSData(shorter, back, Ky3PlayerTools::blobTag("CTRL")));
        }
    }
    std::string back;
    // Three characters do not even fill the tag, so the size has to be checked before the header
    // is read.
    EXPECT_FALSE(Ky3PlayerTools::decompressFromNSData("CTR", back, Ky3PlayerTools::blobTag("CTRL")));
    // A length no zlib stream of that size can give is not allocated.
    EXPECT_FALSE(Ky3PlayerTools::decompressFromNSData("CTRL" + bigEndian(0x3FFFFFFF) + "xx", back,
                                                      Ky3PlayerTools::blobTag("CTRL")));
}
