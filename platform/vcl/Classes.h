// The class library's base classes that need no widgets: objects, components with their owner, event
// handlers and the abstract list of strings. Free of Qt, so that code that only appends to a list builds
// on any platform.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Text is UTF-8 throughout the library.
using String = std::string;

class TObject {
public:
    virtual ~TObject() = default;
};

// A component belongs to its owner, which destroys it. Destroying a component on its own takes it off
// its owner's list first, so nothing is destroyed twice.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner) : FOwner(AOwner) {
        if (FOwner) FOwner->FComponents.push_back(this);
    }
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override {
        DestroyComponents();
        if (FOwner) {
            auto& Siblings = FOwner->FComponents;
            Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
        }
    }

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }
    TComponent* FindComponent(const String& AName) const {
        for (TComponent* C : FComponents)
            if (C->Name == AName) return C;
        return nullptr;
    }

    String Name;

protected:
    // The last created goes first, as later components may refer to earlier ones.
    void DestroyComponents() {
        while (!FComponents.empty()) delete FComponents.back();
    }
    // Forgets the owned components without destroying them; for an owner that must not touch them any
    // more (the process is ending under it).
    void ReleaseComponents() {
        for (TComponent* C : FComponents) C->FOwner = nullptr;
        FComponents.clear();
    }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

// An event handler: a method of some object that takes the sender. Empty until assigned.
class TNotifyEvent {
public:
    TNotifyEvent() = default;
    template <class T>
    TNotifyEvent(T* Object, void (T::*Method)(TObject* Sender))
        : FHandler([Object, Method](TObject* Sender) { (Object->*Method)(Sender); }) {}
    explicit TNotifyEvent(std::function<void(TObject*)> Handler) : FHandler(std::move(Handler)) {}

    explicit operator bool() const { return static_cast<bool>(FHandler); }
    void operator()(TObject* Sender) const {
        if (FHandler) FHandler(Sender);
    }

private:
    std::function<void(TObject*)> FHandler;
};

// An ordered list of lines. Controls that hold lines (the list box) implement it.
class TStrings : public TObject {
public:
    // Appends S as the last line and returns its position. Raises EOutOfResources when the list
    // cannot take another line; the lines it already holds stay.
    virtual int Add(const String& S) = 0;
    virtual int Count() const = 0;
    // The line at Index, 0 <= Index < Count().
    virtual String Strings(int Index) const = 0;
};
