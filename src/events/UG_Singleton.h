// UG_Singleton<T>: the lazily created, process-wide instance of a manager class.
//
// `Instance()` creates T with its parameterless constructor on first use and returns the
// same object ever after. There is no lock: managers are used on the frame thread only.
// The instance is never destroyed during a run; hosts and tests that need a fresh
// manager call `ResetInstance()` when nothing refers to the old one any more.
#pragma once

template <typename T>
class UG_Singleton {
public:
    static T& Instance() {
        if (m_instance == nullptr) {
            m_instance = new T();
        }
        return *m_instance;
    }
    static T& GetInstance() { return Instance(); }

    // Whether the instance has been created.
    static bool HasInstance() { return m_instance != nullptr; }

    // Drops the instance so that the next Instance() creates a new one.
    static void ResetInstance() {
        delete m_instance;
        m_instance = nullptr;
    }

protected:
    UG_Singleton() = default;
    ~UG_Singleton() = default;

private:
    static inline T* m_instance = nullptr;
};
