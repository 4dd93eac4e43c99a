#include "boot/platform/AndroidPlatform.h"

#include "boot/platform/KernoAnswer.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

using engine::Log;
using engine::NativeSide;

std::shared_ptr<AndroidPlatform> AndroidPlatform::Instance() {
    if (auto current = instance.lock(); current && current->IsAlive()) {
        return current;
    }
    auto go = engine::GameObject::Create("AndroidPlatform");
    auto created = go->AddComponent<AndroidPlatform>();
    instance = created;
    created->Init();
    engine::Object::DontDestroyOnLoad(go.get());
    return created;
}

void AndroidPlatform::Awake() {
    RegisterMessageHandler("CallKernoFunc",
                           [this](const std::string& data) { CallKernoFunc(data); });
    RegisterMessageHandler("CallPureKernoFunc",
                           [this](const std::string& data) { CallPureKernoFunc(data); });
}

void AndroidPlatform::OnDestroy() {
    if (instance.lock().get() == this) {
        instance.reset();
    }
    Log::Info("AndroidPlatform OnDestroy");
}

void AndroidPlatform::Init() {
    try {
        _activity = NativeSide::Current().GetStaticObjectField(JAVA_CLASS_Name,
                                                               NativeSide::CURRENT_ACTIVITY_FIELD);
    } catch (const std::exception& error) {
        _activity.reset();
        Log::Error(std::string("AndroidPlatform Init error:") + error.what());
    }
}

void AndroidPlatform::CallJavaFunc(const std::string& javaClassName,
                                   const std::string& javaFuncName, const Args& args) {
    PostHelperCall("CallJavaFunc", NativeSide::Target::Helper, javaClassName, javaFuncName, args);
}

void AndroidPlatform::CallJavaStaticFunc(const std::string& javaClassName,
                                         const std::string& javaFuncName, const Args& args) {
    PostHelperCall("CallJavaStaticFunc", NativeSide::Target::HelperStatic, javaClassName,
                   javaFuncName, args);
}

void AndroidPlatform::CallJavaActivityFunc(const std::string& javaFuncName, const Args& args) {
    CallActivity("CallJavaActivityFunc", NativeSide::Target::Activity, javaFuncName, args);
}

void AndroidPlatform::CallJavaActivityStaticFunc(const std::string& javaFuncName,
                                                 const Args& args) {
    CallActivity("CallJavaActivityStaticFunc", NativeSide::Target::ActivityStatic, javaFuncName,
                 args);
}

void AndroidPlatform::CallJavaFuncTest(const std::string& javaClassName,
                                       const std::string& javaFuncName, const Args& args) {
    (void)javaClassName;
    (void)javaFuncName;
    (void)args;
}

void AndroidPlatform::CallKernoFunc(const std::string& data) {
    platform::CallKernoFunc(data);
}

void AndroidPlatform::CallPureKernoFunc(const std::string& data) {
    platform::CallPureKernoFunc(data);
}

void AndroidPlatform::PostHelperCall(const char* operation, NativeSide::Target target,
                                     const std::string& javaClassName,
                                     const std::string& javaFuncName, const Args& args) {
    try {
        if (!_activity) {
            throw engine::InvalidOperationError("no activity to post the call to");
        }
        auto self = std::static_pointer_cast<AndroidPlatform>(shared_from_this());
        NativeSide::Current().RunOnUiThread([self, target, javaClassName, javaFuncName, args] {
            self->RunHelperCall(target, javaClassName, javaFuncName, args);
        });
    } catch (const std::exception& error) {
        Log::Error(std::string(operation) + " error:" + error.what());
    }
}

void AndroidPlatform::RunHelperCall(NativeSide::Target target, const std::string& javaClassName,
                                    const std::string& javaFuncName, const Args& args) {
    NativeSide& native = NativeSide::Current();
    if (_delegate.find(javaClassName) == _delegate.end()) {
        _delegate.emplace(javaClassName, native.NewObject(javaClassName));
    }
    native.Call(target, javaClassName, javaFuncName, args);
}

void AndroidPlatform::CallActivity(const char* operation, NativeSide::Target target,
                                   const std::string& javaFuncName, const Args& args) {
    if (!_activity) {
        return;
    }
    try {
        NativeSide::Current().Call(target, "", javaFuncName, args);
    } catch (const std::exception& error) {
        Log::Error(std::string(operation) + " error:" + error.what());
    }
}
