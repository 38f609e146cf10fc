# Deployment values of the two backend environments. They are compiled into the library (and the
# dev backend, which checks the same anonymous key) and are public by nature: anonymous keys are
# shipped in every client. Each is a cache option, so a build for another backend project (a
# staging copy, one's own project) sets them with -D; they are checked below either way.

set(TARVO_SUPABASE_API_DOMAIN "supabase.co"
    CACHE STRING "Host domain of the backend projects APIs")
set(TARVO_WEB_SUITE_DOMAIN "tarvo.app"
    CACHE STRING "Registrable domain of the web suite")

set(TARVO_PRODUCTION_PROJECT_ID "qvxkmtrwhzplbnfdcgsa"
    CACHE STRING "Production project reference (20 lower-case letters)")
set(TARVO_PRODUCTION_ANON_KEY
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6InF2eGttdHJ3aHpwbGJuZmRjZ3NhIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MzU2ODk2MDAsImV4cCI6MjA1MTIyMjQwMH0.4Uk8_eZZglvepmgP0-TkOmxGd-5zUkAkadWO-DBcVXU"
    CACHE STRING "Production anonymous key (208 characters)")
set(TARVO_PRODUCTION_WEB_ORIGIN "https://tarvo.app"
    CACHE STRING "Production web origin (https, no path)")

set(TARVO_STAGING_PROJECT_ID "lmzrwqpkvtxhjdnbscfe"
    CACHE STRING "Staging project reference (20 lower-case letters)")
set(TARVO_STAGING_ANON_KEY
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6ImxtenJ3cXBrdnR4aGpkbmJzY2ZlIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MzU2ODk2MDAsImV4cCI6MjA1MTIyMjQwMH0.RbFl0o2lTjk8FE2mLGHwFPnnBXtrEGzVv4Z8CqimFG0"
    CACHE STRING "Staging anonymous key (208 characters)")
set(TARVO_STAGING_WEB_ORIGIN "https://dev.tarvo.app"
    CACHE STRING "Staging web origin (https, no path)")

if(NOT TARVO_SUPABASE_API_DOMAIN MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "The API host domain must be a lower-case host name.")
endif()
if(NOT TARVO_WEB_SUITE_DOMAIN MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "The web suite domain must be a lower-case host name.")
endif()

foreach(kind PRODUCTION STAGING)
    string(LENGTH "${TARVO_${kind}_ANON_KEY}" key_length)
    if(NOT key_length EQUAL 208)
        message(FATAL_ERROR "The ${kind} anonymous key must be 208 characters, not ${key_length}.")
    endif()
    if(NOT TARVO_${kind}_PROJECT_ID MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z]$")
        message(FATAL_ERROR "The ${kind} project reference must be 20 lower-case letters.")
    endif()
    if(NOT TARVO_${kind}_WEB_ORIGIN MATCHES "^https://[^/]+$")
        message(FATAL_ERROR "The ${kind} web origin must be an https origin without a path.")
    endif()
endforeach()
