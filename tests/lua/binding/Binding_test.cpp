#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "lua/LuaClass.h"
#include "lua/LuaError.h"
#include "lua/LuaFileSource.h"
#include "lua/LuaStack.h"
#include "lua/LuaState.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual std::string Kind() const { return "shape"; }
    int Sides() const { return m_sides; }
    void SetSides(int sides) { m_sides = sides; }
    int m_sides = 0;
};

struct Square : Shape {
    std::string Kind() const override { return "square"; }
    double Area(double side) const { return side * side; }
    std::string Describe(const std::string& prefix) const { return prefix + Kind(); }
    int Add(int a, int b) const { return a + b; }
    std::string Add2(const std::string& a, const std::string& b) const { return a + b; }
    std::string label = "sq";
    static int Count() { return 42; }
    static void Run(const std::function<void()>& f) { f(); }
    static inline int counter = 0;
    std::vector<std::uint8_t> Bytes() const { return {0, 1, 2, 255}; }
    std::size_t Length(const std::vector<std::uint8_t>& bytes) const { return bytes.size(); }
    bool SameSides(const Shape& other) const { return other.Sides() == Sides(); }
    bool SameSidesAs(const Shape* other) const {
        return other != nullptr && other->Sides() == Sides();
    }
};

// A base class Lua never sees, whose members are bound directly on a derived class.
struct Counted {
    int count = 0;
    int Bump(int by) { return count += by; }
    int Bump() { return ++count; }
    int Peek() const { return count; }
    int Peek(int plus) const { return count + plus; }
    int Scaled(int factor) const { return count * factor; }
    template <typename T>
    T Scaled(T factor) const {
        return static_cast<T>(count) * factor;
    }
    static std::string Describe(int n) { return "number " + std::to_string(n); }
    static std::string Describe(const std::string& s) { return "text " + s; }
};
struct Tally : Counted {};
int Twice(const Counted& c) {
    return c.count * 2;
}

class Probe : public engine::Behaviour {
public:
    int value = 7;
    int Value() const { return value; }
};

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        state = std::make_unique<lua::LuaState>();
        state->SetErrorReporter([this](const std::string& m) { reported.push_back(m); });
        lua_State* L = state->L();
        lua::LuaClass<Shape>(L, "Shape")
            .Method<&Shape::Kind>("Kind")
            .Property<&Shape::Sides, &Shape::SetSides>("sides");
        lua::LuaClass<Square>(L, "Square")
            .Base<Shape>()
            .Constructor<>()
            .Method<&Square::Area>("Area")
            .Method<&Square::Describe>("Describe")
            .Overloads<&Square::Add, &Square::Add2>("Add")
            .Field<&Square::label>("label")
            .Method<&Square::Bytes>("Bytes")
            .Method<&Square::Length>("Length")
            .Method<&Square::SameSides>("SameSides")
            .Method<&Square::SameSidesAs>("SameSidesAs")
            .StaticFunction<&Square::Count>("Count")
            .StaticFunction<&Square::Run>("Run")
            .StaticVariable<&Square::counter>("counter");
        lua::LuaClass<Tally>(L, "Tally")
            .Constructor<>()
            .Overloads<lua::Select<int(int)>(&Counted::Bump), lua::Select<int()>(&Counted::Bump)>(
                "Bump")
            .Method<lua::Select<int() const>(&Counted::Peek)>("Peek")
            .Method<lua::Select<int(int) const>(&Counted::Peek)>("PeekPlus")
            .Method<lua::Select<int(int) const, Counted>(&Counted::Scaled)>("Scaled")
            .Field<&Counted::count>("count")
            .Method<&Twice>("Twice")
            .StaticOverloads<lua::Select<std::string(int)>(&Counted::Describe),
                             lua::Select<std::string(const std::string&)>(&Counted::Describe)>(
                "Describe");
        lua::LuaClass<engine::Object>(L, "Object");
        lua::LuaClass<engine::Component>(L, "Component").Base<engine::Object>();
        lua::LuaClass<engine::Behaviour>(L, "Behaviour").Base<engine::Component>();
        lua::LuaClass<Probe>(L, "Probe").Base<engine::Behaviour>().ReadOnly<&Probe::Value>("value");
    }
    void TearDown() override {
        state.reset();
        engine::Engine::Reset();
    }
    lua::Any Eval(const std::string& expression) {
        state->DoString("__result = " + expression);
        lua_getglobal(state->L(), "__result");
        lua::Any v = lua::Any::FromStack(state->L(), -1);
        lua_pop(state->L(), 1);
        return v;
    }
    std::unique_ptr<lua::LuaState> state;
    std::vector<std::string> reported;
};

TEST_F(BindingTest, MethodsPropertiesFieldsStaticsAndBases) {
    struct Case {
        const char* expression;
        lua::Any expected;
    };
    state->DoString("sq = Square()  sq.sides = 4");
    for (const Case& c : std::vector<Case>{
             {"sq:Kind()", lua::Any("square")},
             {"sq.sides", lua::Any(4)},
             {"sq:Area(3)", lua::Any(9.0)},
             {"sq:Describe('a ')", lua::Any("a square")},
             {"sq:Add(1, 2)", lua::Any(3)},
             {"sq:Add('x', 'y')", lua::Any("xy")},
             {"sq.label", lua::Any("sq")},
             {"Square.Count()", lua::Any(42)},
             {"#sq:Bytes()", lua::Any(4)},
             {"sq:Length('\\0\\1\\2')", lua::Any(3)},
             {"sq == sq", lua::Any(true)},
             {"Square.Area(sq, 2)", lua::Any(4.0)},
             {"sq.missing", lua::Any()},
         }) {
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    }
    state->DoString("sq.label = 'renamed'  Square.counter = 5");
    EXPECT_EQ(Eval("sq.label"), lua::Any("renamed"));
    EXPECT_EQ(Square::counter, 5);
}

// Members bound directly: overloads picked by signature, const members, members, data
// members and extension functions of a base class Lua does not know.
TEST_F(BindingTest, MembersAreBoundDirectly) {
    state->DoString("t = Tally()");
    struct Case {
        const char* chunk;
        lua::Any expected;
    };
    for (const Case& c : std::vector<Case>{
             {"t:Bump(2)", lua::Any(2)},
             {"t:Bump()", lua::Any(3)},
             {"t:Peek()", lua::Any(3)},
             {"t:PeekPlus(4)", lua::Any(7)},
             {"t:Scaled(5)", lua::Any(15)},
             {"t.count", lua::Any(3)},
             {"(function() t.count = 10 return t:Twice() end)()", lua::Any(20)},
             {"Tally.Describe(5)", lua::Any("number 5")},
             {"Tally.Describe('x')", lua::Any("text x")},
         }) {
        EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
    }
    try {
        state->DoString("Tally.Peek(Square())");
        ADD_FAILURE() << "a Square was taken for a Tally";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(e.Message().find("Tally.Peek: self: Tally expected, got Square"),
                  std::string::npos)
            << e.Message();
    }
}

TEST_F(BindingTest, OneObjectIsOneLuaValue) {
    auto square = std::make_shared<Square>();
    lua::PushResult(state->L(), square);
    lua_setglobal(state->L(), "a");
    lua::PushResult(state->L(), static_cast<Shape*>(square.get()));
    lua_setglobal(state->L(), "b");
    EXPECT_EQ(Eval("rawequal(a, b)"), lua::Any(true));
    EXPECT_EQ(Eval("b:Kind()"), lua::Any("square")) << "pushed as its most derived class";
    EXPECT_EQ(Eval("({[a] = 1})[b]"), lua::Any(1));
}

TEST_F(BindingTest, WrongCallsGiveClearErrors) {
    state->DoString("sq = Square()");
    struct Case {
        const char* chunk;
        const char* fragment;
    };
    for (const Case& c : std::vector<Case>{
             {"sq.Area(3)",
              "Square.Area: Square expected as self, got number (call methods with ':')"},
             {"sq:Area('x')", "Square.Area: argument #1: number expected, got string"},
             {"sq:Add({}, 1)", "Square.Add: no overload takes (table, number)"},
             {"sq:Add(1, 1e30)",
              "Square.Add: argument #2: number out of range for an integer of 32 bits"},
             {"sq.nothing = 1", "Square: no writable member 'nothing'"},
             {"Square.Area(5, 1)", "Square expected as self, got number"},
         }) {
        try {
            state->DoString(c.chunk);
            ADD_FAILURE() << c.chunk << " did not fail";
        } catch (const lua::LuaError& e) {
            EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
            EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
        }
    }
    EXPECT_EQ(reported.size(), 6u) << "each error reported once";
    EXPECT_EQ(Eval("1 + 1"), lua::Any(2)) << "the state keeps running";
}

// Userdata made by Lua C modules, and by scripts with newproxy, are not objects: passed
// where an object is expected they give the usual argument error. `forged` has a copy of
// every field of a real instance metatable (and so of any mark kept in one); `copy` is a
// module's userdata holding a byte-for-byte copy of a real box.
TEST_F(BindingTest, ForeignUserdataAreRefusedAsObjects) {
    state->OpenModule("lpeg", luaopen_lpeg);
    state->OpenModule("socket.core", luaopen_socket_core);
    state->DoString(R"(
        sq = Square()  sq.sides = 4
        local lpeg = require "lpeg"
        local socket = require "socket.core"
        foreign = {
            pattern = lpeg.P("x"),
            tcp = socket.tcp(),
            proxy = newproxy(true),
            forged = newproxy(true),
        }
        local mt = getmetatable(foreign.forged)
        for k, v in pairs(getmetatable(sq)) do mt[k] = v end
    )");
    lua_State* L = state->L();
    lua_getglobal(L, "foreign");
    lua_getglobal(L, "sq");
    std::size_t size = lua_objlen(L, -1);
    const void* box = lua_touserdata(L, -1);
    std::memcpy(lua_newuserdata(L, size), box, size);
    lua_newtable(L);
    lua_setmetatable(L, -2);
    lua_setfield(L, -3, "copy");
    lua_pop(L, 2);

    struct Case {
        const char* call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Square.Area(%s, 2)",
         "Square.Area: Square expected as self, got userdata (call methods with ':')"},
        {"Square.Kind(%s)", "Shape.Kind: Shape expected as self, got userdata"},
        {"sq:SameSides(%s)", "Square.SameSides: argument #1: Shape expected, got userdata"},
        {"sq:SameSidesAs(%s)", "Square.SameSidesAs: argument #1: Shape expected, got userdata"},
        {"sq:Add(%s, 1)", "Square.Add: no overload takes (userdata, number)"},
    };
    for (const char* value : {"pattern", "tcp", "proxy", "forged", "copy"}) {
        std::string ref = std::string("foreign.") + value;
        for (const Case& c : cases) {
            char chunk[128];
            std::snprintf(chunk, sizeof(chunk), c.call, ref.c_str());
            try {
                state->DoString(chunk);
                ADD_FAILURE() << chunk << " did not fail";
            } catch (const lua::LuaError& e) {
                EXPECT_NE(e.Message().find(c.message), std::string::npos)
                    << chunk << ": " << e.Message();
            }
        }
        EXPECT_EQ(Eval("IsNull(" + ref + ")"), lua::Any(false)) << ref;
    }
    EXPECT_EQ(Eval("tostring(foreign.forged)"), lua::Any("userdata"));
    try {
        state->DoString("return foreign.forged.sides");  // served by the copied __index
        ADD_FAILURE() << "a forged proxy was read as a Shape";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(e.Message().find("Shape.sides: Shape expected as self, got userdata"),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(Eval("sq:SameSides(sq)"), lua::Any(true)) << "real objects still pass";
    state->DoString("foreign.tcp:close()  foreign = nil  collectgarbage()");
    EXPECT_EQ(Eval("sq.sides"), lua::Any(4)) << "collecting the forged proxy left the object";
}

// A finalizer may still reach a box whose own finalizer has run (and released the object
// Lua owned): such a box is no longer taken for the object.
TEST_F(BindingTest, AFinalizedBoxIsNoLongerAnObject) {
    state->DoString(R"(
        seen = nil
        do
            local proxy = newproxy(true)
            local square = Square()  -- newer, so finalized first
            getmetatable(proxy).__gc = function()
                local ok, err = pcall(Square.Kind, square)
                seen = ok and "used" or err
            end
        end
        collectgarbage()
        collectgarbage()
    )");
    lua::Any seen = Eval("seen");
    ASSERT_TRUE(seen.IsString()) << "the finalizer did not run";
    EXPECT_NE(seen.AsString().find("Shape expected as self, got userdata"), std::string::npos)
        << seen.AsString();
}

TEST_F(BindingTest, DestroyedObjectsReadAsNullAndRefuseUse) {
    auto go = engine::GameObject::Create("probe");
    auto probe = go->AddComponent<Probe>();
    lua::PushResult(state->L(), probe);
    lua_setglobal(state->L(), "p");
    EXPECT_EQ(Eval("p.value"), lua::Any(7));
    EXPECT_EQ(Eval("IsNull(p)"), lua::Any(false));
    engine::Object::DestroyImmediate(go.get());
    probe.reset();
    go.reset();  // Lua's box is now the only owner
    EXPECT_EQ(Eval("IsNull(p)"), lua::Any(true));
    EXPECT_EQ(Eval("IsNull(nil)"), lua::Any(true));
    EXPECT_EQ(Eval("tostring(p)"), lua::Any("destroyed Probe"));
    try {
        state->DoString("return p.value");
        ADD_FAILURE();
    } catch (const lua::LuaError& e) {
        EXPECT_NE(e.Message().find("Probe.value: self: the Probe has been destroyed"),
                  std::string::npos)
            << e.Message();
    }
}

TEST_F(BindingTest, DelegatesFromTheSameFunctionAreEqualAndDieWithTheState) {
    state->DoString("calls = 0  function f(x) calls = calls + x end  g = function() end");
    using D = engine::Delegate<void(int)>;
    auto read = [&](const char* name) {
        lua_getglobal(state->L(), name);
        D d = lua::LuaValue<D>::Get(state->L(), -1);
        lua_pop(state->L(), 1);
        return d;
    };
    D a = read("f");
    D b = read("f");
    D c = read("g");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    a(2);
    b(3);
    EXPECT_EQ(Eval("calls"), lua::Any(5));
    state->Dispose();
    a(1);  // harmless after the state is closed
    SUCCEED();
}

TEST_F(BindingTest, CallbackErrorsBecomeCppExceptionsWithTraceback) {
    state->DoString("function bad() error('scripted failure') end");
    auto f = state->GetFunction("bad");
    ASSERT_TRUE(f);
    EXPECT_THROW(f->Call({}), lua::LuaError);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("scripted failure"), std::string::npos);
    EXPECT_EQ(state->GetFunction("no.such.function", false), nullptr);
    auto results = state->CallFunction("string.rep", {lua::Any("ab"), lua::Any(2)});
    ASSERT_TRUE(results);
    EXPECT_EQ((*results)[0], lua::Any("abab"));
}

TEST_F(BindingTest, CallsByNameResolveEachNameByItsText) {
    state->DoString("M = { first = function() return 1 end, other = function() return 2 end }");
    // Names of equal length built in the same place each time (the same address).
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"first", "other"}) {
            std::string module = "M";
            std::string func = name;
            auto results = state->CallFunction(module, func, {});
            ASSERT_TRUE(results);
            EXPECT_EQ((*results)[0], lua::Any(func == "first" ? 1 : 2)) << func;
        }
    }
    EXPECT_EQ(state->CallFunction("M", "missing", {}), std::nullopt);
}

// Every lookup by name walks the dotted name the same way.
TEST_F(BindingTest, LookupsByNameAgreeOnEveryName) {
    state->DoString(R"(
        A = { B = { C = function() return "abc" end }, F = function() return "af" end,
              N = 5 }
        Top = function() return "top" end
    )");
    lua_State* L = state->L();
    struct Case {
        const char* name;
        const char* result;  // null: no function there
    };
    for (const Case& c : std::vector<Case>{
             {"Top", "top"},
             {"A.F", "af"},
             {"A.B.C", "abc"},
             {"A.N", nullptr},
             {"A.N.X", nullptr},
             {"A.Missing.C", nullptr},
             {"Missing", nullptr},
             {"A.B", nullptr},
         }) {
        int top = lua_gettop(L);
        auto f = state->GetFunction(c.name, false);
        auto called = state->CallFunction(c.name, {});
        state->PushGlobal(c.name);
        bool isFunction = lua_isfunction(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(lua_gettop(L), top) << c.name;
        if (c.result == nullptr) {
            EXPECT_EQ(f, nullptr) << c.name;
            EXPECT_EQ(called, std::nullopt) << c.name;
            EXPECT_FALSE(isFunction) << c.name;
            continue;
        }
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->Call({}).at(0), lua::Any(c.result)) << c.name;
        ASSERT_TRUE(called) << c.name;
        EXPECT_EQ(called->at(0), lua::Any(c.result)) << c.name;
        EXPECT_TRUE(isFunction) << c.name;
        std::string name = c.name;
        std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            auto split = state->CallFunction(name.substr(0, dot), name.substr(dot + 1), {});
            ASSERT_TRUE(split) << c.name;
            EXPECT_EQ(split->at(0), lua::Any(c.result)) << c.name;
        }
    }
    state->PushGlobal("A.N");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pop(L, 1);
}

// Each error is reported once, where it was first met, however it travels up: through
// bound C++ into a beat, out of a frame-resumed routine, out of a missing script.
TEST_F(BindingTest, EachLuaErrorIsReportedOnce) {
    state->Start();
    state->DoString(R"(
        UpdateBeat:Add(function() Square.Run(function() error("nested failure") end) end)
        UpdateBeat:Add(function() error("plain failure") end)
        UpdateBeat:Add(function() error("plain failure") end)
        coroutine.start(function() coroutine.step(1) error("routine failure") end)
    )");
    auto update = state->BeatFunction("update");
    ASSERT_TRUE(update);
    update->Call({lua::Any(0.1), lua::Any(0.1)});
    update->Call({lua::Any(0.1), lua::Any(0.1)});
    EXPECT_THROW(state->DoFile("no/such/script.lua"), lua::LuaError);
    auto count = [&](const char* fragment) {
        int n = 0;
        for (const std::string& r : reported) {
            n += r.find(fragment) != std::string::npos ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count("nested failure"), 2) << "one error each frame";
    EXPECT_EQ(count("plain failure"), 4) << "two errors with the same text each frame";
    EXPECT_EQ(count("routine failure"), 1);
    EXPECT_EQ(count("cannot open no/such/script.lua"), 1);
    EXPECT_EQ(reported.size(), 8u);
    for (const std::string& r : reported) {
        if (r.find("plain failure") != std::string::npos ||
            r.find("routine failure") != std::string::npos) {
            EXPECT_NE(r.find("stack traceback"), std::string::npos) << r;
        }
    }
}

TEST_F(BindingTest, VectorsQuaternionsAndColoursAreTablesWithDefaults) {
    lua_State* L = state->L();
    lua::LuaValue<engine::Vector3>::Push(L, engine::Vector3{1, 2, 3});
    lua_setglobal(L, "v");
    EXPECT_EQ(Eval("v.x + v.y * 10 + v.z * 100"), lua::Any(321.0));
    struct Case {
        const char* table;
        engine::Quaternion q;
        engine::Color c;
    };
    for (const Case& c : std::vector<Case>{
             {"{}", {0, 0, 0, 1}, {0, 0, 0, 1}},
             {"{x = 1, w = 0.5, r = 0.25, a = 0}", {1, 0, 0, 0.5f}, {0.25f, 0, 0, 0}},
         }) {
        state->DoString(std::string("t = ") + c.table);
        lua_getglobal(L, "t");
        EXPECT_EQ(lua::LuaValue<engine::Quaternion>::Get(L, -1).w, c.q.w) << c.table;
        EXPECT_EQ(lua::LuaValue<engine::Quaternion>::Get(L, -1).x, c.q.x) << c.table;
        EXPECT_EQ(lua::LuaValue<engine::Color>::Get(L, -1), c.c) << c.table;
        lua_pop(L, 1);
    }
    lua_pushnumber(L, 3);
    EXPECT_THROW(lua::LuaValue<engine::Vector2>::Get(L, -1), lua::LuaArgError);
    lua_pop(L, 1);
}

TEST_F(BindingTest, StackIsLeftAsFound) {
    int top = lua_gettop(state->L());
    Eval("Square():Add(1, 2)");
    state->GetFunction("print");
    state->CallFunction("tostring", {lua::Any(1)});
    try {
        state->DoString("error('x')");
    } catch (const lua::LuaError&) {
    }
    EXPECT_EQ(lua_gettop(state->L()), top);
}

TEST_F(BindingTest, LookupsByNameRunMetamethodsProtected) {
    // A strict global table raises on unknown names; a class table inherits by __index.
    state->DoString(R"(
        Base = { F = function() return 3 end }
        Derived = setmetatable({}, { __index = Base })
        Strict = setmetatable({}, { __index = function(_, k) error('no member ' .. k) end })
        setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k) end })
    )");
    int top = lua_gettop(state->L());
    EXPECT_EQ(state->GetFunction("OnEvent"), nullptr);
    EXPECT_EQ(state->GetFunction("Strict.Func"), nullptr);
    EXPECT_EQ(state->CallFunction("Missing.Func", {}), std::nullopt);
    EXPECT_EQ(state->CallFunction("Strict", "Func", {}), std::nullopt);
    EXPECT_EQ(state->CallFunction("Strict.Func", {}), std::nullopt);
    auto inherited = state->CallFunction("Derived", "F", {});
    ASSERT_TRUE(inherited);
    EXPECT_EQ((*inherited)[0], lua::Any(3));
    EXPECT_TRUE(state->GetFunction("Derived.F"));
    EXPECT_EQ(lua_gettop(state->L()), top);
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported[0].find("undefined global OnEvent"), std::string::npos) << reported[0];
    EXPECT_EQ(Eval("1 + 1"), lua::Any(2)) << "the state keeps running";
}

TEST_F(BindingTest, ErrorObjectsAreDescribedWithoutEscapingErrors) {
    struct Case {
        const char* chunk;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"error(setmetatable({}, { __tostring = function() return 'described' end }))",
              "described"},
             {"error(setmetatable({}, { __tostring = function() error('again') end }))",
              "(error object is a table value)"},
             {"error({})", "(error object is a table value)"},
         }) {
        try {
            state->DoString(c.chunk);
            ADD_FAILURE() << c.chunk << " did not fail";
        } catch (const lua::LuaError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.chunk;
        }
    }
    EXPECT_EQ(Eval("1 + 1"), lua::Any(2)) << "the state keeps running";
}

TEST_F(BindingTest, AModuleThatFailsToOpenLeavesTheStackAsFound) {
    int top = lua_gettop(state->L());
    auto failing = [](lua_State* L) -> int { return luaL_error(L, "cannot open"); };
    EXPECT_THROW(state->OpenModule("failing", failing), lua::LuaError);
    EXPECT_EQ(lua_gettop(state->L()), top);
    state->OpenModule("working", [](lua_State* L) -> int {
        lua_pushinteger(L, 7);
        return 1;
    });
    EXPECT_EQ(Eval("require('working')"), lua::Any(7));
}

TEST_F(BindingTest, ResultsThatCannotBeConvertedLeaveTheStackAsFound) {
    state->DoString(
        "function cyclic() local t = {} t.self = t return t end  M = { cyclic = cyclic }");
    int top = lua_gettop(state->L());
    EXPECT_THROW(state->CallFunction("cyclic", {}), engine::ArgumentError);
    EXPECT_THROW(state->CallFunction("M", "cyclic", {}), engine::ArgumentError);
    auto f = state->GetFunction("cyclic");
    ASSERT_TRUE(f);
    EXPECT_THROW(f->Call({}), engine::ArgumentError);
    EXPECT_EQ(lua_gettop(state->L()), top);
}

TEST_F(BindingTest, ConversionsThatThrowLeaveTheStackAsFound) {
    lua_State* L = state->L();
    state->DoString("function text() return 'x' end");
    using IntResult = engine::Delegate<int()>;
    struct Case {
        const char* value;
        std::function<void()> convert;
    };
    for (const Case& c : std::vector<Case>{
             {"{1, 2, 'x'}", [&] { lua::LuaValue<std::vector<int>>::Get(L, -1); }},
             {"{{1}, {'x'}}", [&] { lua::LuaValue<std::vector<std::vector<int>>>::Get(L, -1); }},
             {"{a = 1, b = 'x'}", [&] { lua::LuaValue<std::map<std::string, int>>::Get(L, -1); }},
             {"{[{}] = 1}", [&] { lua::LuaValue<std::map<std::string, int>>::Get(L, -1); }},
             {"text", [&] { lua::LuaValue<IntResult>::Get(L, -1)(); }},
         }) {
        state->DoString(std::string("__value = ") + c.value);
        lua_getglobal(L, "__value");
        int top = lua_gettop(L);
        EXPECT_THROW(c.convert(), lua::LuaArgError) << c.value;
        EXPECT_EQ(lua_gettop(L), top) << c.value;
        lua_pop(L, 1);
    }
}

TEST(StackRestoreTest, RestoresOnReturnAndExceptionUnlessReleased) {
    lua::LuaState state;
    lua_State* L = state.L();
    lua_pushinteger(L, 1);
    try {
        lua::StackRestore restore(L);
        lua_pushinteger(L, 2);
        lua_pushinteger(L, 3);
        throw std::runtime_error("conversion failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(lua_gettop(L), 1);
    {
        lua::StackRestore restore(L);
        lua_pushinteger(L, 2);
        lua_pushinteger(L, 3);
        lua_pop(L, 3);  // below the guard's top: restoring fills up with nil
    }
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isnil(L, 1));
    {
        lua::StackRestore restore(L, 0);
        lua_pushinteger(L, 4);
        restore.Release();
    }
    EXPECT_EQ(lua_gettop(L), 2);
}

struct Tracked {
    explicit Tracked(bool* flag) : destroyed(flag) {}
    ~Tracked() { *destroyed = true; }
    bool* destroyed;
};

TEST_F(BindingTest, AnOwnedPushOfAnObjectLuaAlreadySeesKeepsItAlive) {
    lua::LuaClass<Tracked>(state->L(), "Tracked");
    bool destroyed = false;
    auto owner = std::make_shared<Tracked>(&destroyed);
    lua::PushResult(state->L(), *owner);  // a reference: Lua does not own it
    lua_setglobal(state->L(), "borrowed");
    lua::PushResult(state->L(), owner);  // now Lua shares ownership
    lua_setglobal(state->L(), "owned");
    EXPECT_EQ(Eval("rawequal(borrowed, owned)"), lua::Any(true));
    owner.reset();
    EXPECT_FALSE(destroyed) << "Lua still holds the object it was given to keep";
    state->DoString("borrowed, owned = nil, nil  collectgarbage()  collectgarbage()");
    EXPECT_TRUE(destroyed);
}

TEST(LuaFileSourceTest, InstanceIsTheNewestSourceStillAlive) {
    lua::LuaFileSource* before = lua::LuaFileSource::Instance();
    auto first = std::make_unique<lua::LuaFileSource>();
    auto second = std::make_unique<lua::LuaFileSource>();
    EXPECT_EQ(lua::LuaFileSource::Instance(), second.get());
    first.reset();  // not in the order of construction
    EXPECT_EQ(lua::LuaFileSource::Instance(), second.get());
    second.reset();
    EXPECT_EQ(lua::LuaFileSource::Instance(), before);
}

}  // namespace
