#include "net/lua/NetBinding.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "lua/LuaClass.h"
#include "net/UG_NetManager.h"

namespace {

using Manager = UG_NetManager;
using Bytes = std::vector<std::uint8_t>;

void RefuseWrite(const lua::Any&) {
    throw engine::InvalidOperationError("the property is read-only");
}

UG_SocketType Channel(double value, const char* name) {
    if (auto channel = net::ChannelFromNumber(value)) {
        return *channel;
    }
    throw engine::ArgumentError(std::string(name) +
                                " must be UG_SocketType.ST_Load (0) or UG_SocketType.ST_Attack "
                                "(1), not " +
                                lua::Any(value).AsString());
}

std::int32_t Integer(double value, const char* name) {
    if (!(std::floor(value) == value) || value < INT32_MIN || value > INT32_MAX) {
        throw engine::ArgumentError(std::string(name) + " must be an integer");
    }
    return static_cast<std::int32_t>(value);
}

void RequestConnect(Manager& manager, const std::optional<std::string>& serverIp, double serverPort,
                    double type) {
    if (!serverIp) {
        throw engine::ArgumentNullError("_serverIp");
    }
    manager.RequestConnect(*serverIp, Integer(serverPort, "_serverPort"), Channel(type, "_sType"));
}

void RequestDisconnect(Manager& manager, double type) {
    manager.RequestDisconnect(Channel(type, "_sType"));
}

void SendMessage(Manager& manager, double type, const std::optional<Bytes>& message) {
    const UG_SocketType channel = Channel(type, "_type");
    if (!message) {
        throw engine::ArgumentNullError("message");
    }
    manager.SendMessage(channel, *message);
}

int GetCurrSocketStatus(Manager& manager, double type) {
    return static_cast<int>(manager.GetCurrSocketStatus(Channel(type, "_type")));
}

void DebugDecodeMsg(Manager& manager, const std::optional<std::string>& decodeStr,
                    const std::optional<Bytes>& decodeData, std::optional<double> svrFrame) {
    manager.DebugDecodeMsg(decodeStr, decodeData, Integer(svrFrame.value_or(0), "_svrFrame"));
}

double LastDT(Manager& manager) {
    return static_cast<double>(manager.LastDT());
}
void SetLastDT(Manager& manager, double ms) {
    if (!std::isfinite(ms)) {
        throw engine::ArgumentError("m_LastDT must be a finite number of milliseconds");
    }
    manager.SetLastDT(static_cast<std::int64_t>(ms));
}

bool Running(Manager& manager) {
    return manager.Running();
}
void SetRunning(Manager& manager, bool running) {
    manager.SetRunning(running);
}

lua::Any NetThread(Manager& manager) {
    return lua::Any(lua::Any::Table{
        {lua::Any("IsAlive"), lua::Any(manager.NetThreadAlive())},
        {lua::Any("IsBackground"), lua::Any(true)},
        {lua::Any("Name"), lua::Any("network thread")},
    });
}
// For hosts and script tests: blocks until a frame or a notice waits for Update, at most
// `timeoutMs`; answers whether one does.
bool WaitForDelivery(Manager& manager, double timeoutMs) {
    if (!(timeoutMs >= 0 && timeoutMs <= 600000)) {
        throw engine::ArgumentError("timeoutMs must be 0 to 600000");
    }
    return manager.WaitUntil([&] { return manager.HasPendingDelivery(); },
                             std::chrono::milliseconds(static_cast<std::int64_t>(timeoutMs)));
}

void SetNetThread(Manager&, const lua::Any&) {
    throw engine::InvalidOperationError("m_NetThread is read-only");
}

}  // namespace

void RegisterNetBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::RegisterEnum<UG_SocketType>(
        L, "UG_SocketType", {{"ST_Load", ST_Load}, {"ST_Attack", ST_Attack}, {"ST_MAX", ST_MAX}});
    using S = UG_SocketStatus;
    lua::RegisterEnum<S>(L, "UG_SocketStatus",
                         {{"Success", S::Success},
                          {"Fail", S::Fail},
                          {"Disconnected", S::Disconnected},
                          {"PingPong", S::PingPong},
                          {"Connecting", S::Connecting}});
    lua::RegisterEnum<NetFlagType>(
        L, "NetFlagType", {{"Success", NetFlagType::Success}, {"Fail", NetFlagType::Fail}});
    lua::RegisterEnum<SOCKET_STATE>(L, "SOCKET_STATE",
                                    {{"ss_init", ss_init},
                                     {"ss_connecting", ss_connecting},
                                     {"ss_connected", ss_connected},
                                     {"ss_connect_error", ss_connect_error},
                                     {"ss_disconnected", ss_disconnected}});

    lua::LuaClass<Manager>(L, "UG_NetManager")
        .StaticProperty<&Manager::Instance, &RefuseWrite>("Instance")
        .StaticVariable<&Manager::_count>("_count")
        .Method<&Manager::StartNetManager>("StartNetManager")
        .Method<&Manager::StopNetManager>("StopNetManager")
        .Method<&RequestConnect>("RequestConnect")
        .Method<&RequestDisconnect>("RequestDisconnect")
        .Method<&SendMessage>("SendMessage")
        .Method<&Manager::Update>("Update")
        .Method<&GetCurrSocketStatus>("GetCurrSocketStatus")
        .Method<&DebugDecodeMsg>("DebugDecodeMsg")
        .Method<&WaitForDelivery>("WaitForDelivery")
        .Property<&LastDT, &SetLastDT>("m_LastDT")
        .Property<&NetThread, &SetNetThread>("m_NetThread")
        .Property<&Running, &SetRunning>("m_Running")
        .Field<&Manager::m_LockstepDelayMs>("m_LockstepDelayMs")
        .Field<&Manager::m_loadReconnectionNum>("m_loadReconnectionNum")
        .Field<&Manager::ip>("ip")
        .Field<&Manager::port>("port")
        .Field<&Manager::pvpIP>("pvpIP")
        .Field<&Manager::pvpPort>("pvpPort")
        .Field<&Manager::roomID>("roomID")
        .Field<&Manager::token>("token")
        .Field<&Manager::serverKey>("serverKey")
        .Field<&Manager::isOneClickLoad>("isOneClickLoad");
}
