/* The event thread of the fake device libraries: calls fire() about once a
   millisecond while it is wanted. Stopping only asks the thread to end after
   its current round and never waits for it, so a stop from inside fire() (a
   callback that stops its own discovery) cannot wait for itself, and a stop
   from another thread may return while a round is still under way, as a
   device library may do. The thread is joined by the next start and when the
   library is unloaded. */
#ifndef FAKE_PUMP_H
#define FAKE_PUMP_H

#include <pthread.h>
#include <time.h>

typedef struct FakePump {
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    pthread_t thread;
    int threadExists; /* started and not joined yet */
    int wanted;
    void (*fire)(void);
} FakePump;

#define FAKE_PUMP(fireFunction) \
    {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, (pthread_t)0, 0, 0, fireFunction}

static void* fakePumpMain(void* argument) {
    FakePump* pump = (FakePump*)argument;
    pthread_mutex_lock(&pump->mutex);
    while (pump->wanted) {
        pthread_mutex_unlock(&pump->mutex);
        pump->fire();
        pthread_mutex_lock(&pump->mutex);
        if (!pump->wanted) break;
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            until.tv_sec += 1;
        }
        pthread_cond_timedwait(&pump->wake, &pump->mutex, &until);
    }
    pthread_mutex_unlock(&pump->mutex);
    return NULL;
}

/* 0 when the thread runs (also when it ran already); -1 when it cannot start. */
static int fakePumpStart(FakePump* pump) {
    pthread_mutex_lock(&pump->mutex);
    if (pump->threadExists && pthread_equal(pump->thread, pthread_self())) {
        pump->wanted = 1; /* started again from inside a round: the loop goes on */
        pthread_mutex_unlock(&pump->mutex);
        return 0;
    }
    while (!pump->wanted && pump->threadExists) {
        /* A thread told to stop: it ends without another round. */
        pthread_t old = pump->thread;
        pump->threadExists = 0;
        pthread_mutex_unlock(&pump->mutex);
        pthread_join(old, NULL);
        pthread_mutex_lock(&pump->mutex);
    }
    int result = 0;
    if (!pump->wanted) {
        pump->wanted = 1;
        if (pthread_create(&pump->thread, NULL, fakePumpMain, pump) == 0) {
            pump->threadExists = 1;
        } else {
            pump->wanted = 0;
            result = -1;
        }
    }
    pthread_mutex_unlock(&pump->mutex);
    return result;
}

static void fakePumpStop(FakePump* pump) {
    pthread_mutex_lock(&pump->mutex);
    pump->wanted = 0;
    pthread_cond_signal(&pump->wake);
    pthread_mutex_unlock(&pump->mutex);
}

/* For the library's destructor: stops the thread and waits for it. */
static void fakePumpFinish(FakePump* pump) {
    pthread_mutex_lock(&pump->mutex);
    pump->wanted = 0;
    pthread_cond_signal(&pump->wake);
    const int exists = pump->threadExists;
    const pthread_t thread = pump->thread;
    pump->threadExists = 0;
    pthread_mutex_unlock(&pump->mutex);
    if (exists && !pthread_equal(thread, pthread_self())) pthread_join(thread, NULL);
}

#endif
