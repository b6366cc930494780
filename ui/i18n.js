// Page texts in Spanish and English: lookup with placeholders and plurals,
// the filling of the document's declared texts, the language choice, and the
// translation of the failure texts the native side is known to return.
// First page script: creates window.ZELK and publishes window.ZELK.i18n.
(function () {
  "use strict";

  var ZELK = window.ZELK || (window.ZELK = {});

  // ---- Dictionaries (Spanish is the base and the fallback of every key) ----

  var es = {
    "a11y.skip": "Saltar al contenido",
    "a11y.close": "Cerrar",

    "nav.label": "Secciones",
    "nav.overview": "Resumen",
    "nav.hosts": "Equipos",
    "nav.events": "Eventos",
    "nav.record": "Registro",
    "nav.settings": "Ajustes",

    "live.on": "En vivo",
    "live.off": "Sin conexión",
    "live.stale": "Datos de las {time}",

    "state.connecting": "Conectando",
    "state.good.title": "ZELK está activo",
    "state.good.sub": "Revisa cada acción de tus agentes antes de que corra.",
    "state.dormant.title": "Falta emparejar",
    "state.dormant.sub": "Mientras no esté emparejado, el Core niega toda acción.",
    "state.identity.title": "La identidad del Core cambió",
    "state.identity.sub": "No es la que fijaste al emparejar. No confíes en su registro.",
    "state.integrity.title": "Falló la integridad del registro",
    "state.integrity.sub": "Hay firmas que no coinciden con la identidad fijada.",
    "state.offline.title": "Sin conexión con el Core",
    "state.offline.sub": "Revisa que la placa esté encendida y en esta red.",
    "state.elsewhere.title": "Emparejado con otro dispositivo",
    "state.elsewhere.sub": "El Core responde, pero desde aquí no se pueden verificar sus firmas.",
    "state.short.good": "Activo",
    "state.short.dormant": "Sin emparejar",
    "state.short.identity": "Identidad distinta",
    "state.short.integrity": "Integridad",
    "state.short.offline": "Sin conexión",
    "state.short.elsewhere": "Otro dispositivo",
    "state.short.connecting": "Conectando",

    "banner.retry": "Reintentar",
    "banner.stale": "Sin conexión desde las {time}. Se muestran los últimos datos.",
    "banner.identity": "La identidad del Core no es la que se fijó al emparejar. No confíes en su registro.",
    "banner.heads.one": "Una firma de cabecera no verifica con la identidad fijada.",
    "banner.heads.other": "{n} firmas de cabecera no verifican con la identidad fijada.",
    "banner.elsewhere": "Este Core está emparejado con otro dispositivo, así que sus firmas no se pueden verificar aquí.",
    "banner.alert": "Alerta: {reason}",
    "banner.alertFallback": "hallazgo crítico",
    "banner.unread": "No se pudieron leer del Core: {lists}. Se muestra lo último que se leyó.",

    "core.name": "Nombre",
    "core.default": "ZELK Core",
    "core.fingerprint": "Huella",
    "core.link": "Enlace",
    "core.linkValue": "QUIC · TLS 1.3 mutuo",
    "core.updated": "Actualizado",

    "kpi.label": "Cifras clave",
    "kpi.blocked": "Bloqueadas",
    "kpi.blockedSub": "en {range}",
    "kpi.total": "Decisiones",
    "kpi.rate": "{n} por minuto",
    "kpi.asked": "Preguntadas",
    "kpi.askedSub": "pendientes o respondidas",
    "kpi.contained": "Aislados",
    "kpi.containedSub.one": "equipo fuera de la red",
    "kpi.containedSub.other": "equipos fuera de la red",
    "kpi.integrity": "Integridad",
    "kpi.verified": "Verificada",
    "kpi.failed": "Falló",
    "kpi.integrityHeads.one": "1 cabecera firmada",
    "kpi.integrityHeads.other": "{n} cabeceras firmadas",
    "kpi.integrityBad": "{bad} de {n} no verifican",
    "kpi.integrityNone": "sin emparejar con esta app",
    "kpi.integrityNoHeads": "aún sin cabeceras",
    "kpi.integrityLast": "las últimas {n} cabeceras firmadas",
    "kpi.integrityBadLast": "{bad} de las últimas {n} no verifican",
    "kpi.integrityUnread": "no se pudieron leer",
    "kpi.since": "desde las {time}",
    "kpi.counted": "Las cifras, la gráfica y las reglas cuentan solo los {n} eventos más recientes de los {total} del Core, desde las {time}.",

    "range.label": "Rango",
    "range.15": "los últimos 15 minutos",
    "range.60": "la última hora",
    "range.360": "las últimas 6 horas",
    "range.1440": "las últimas 24 horas",

    "chart.title": "Decisiones en el tiempo",
    "chart.asTable": "Ver tabla",
    "chart.asChart": "Ver gráfica",
    "chart.legend": "Leyenda",
    "chart.from": "Desde",
    "chart.desc": "Decisiones por intervalo. En total: {allow} permitidas, {ask} preguntadas, {deny} denegadas.",
    "chart.tipFrom": "Desde las {time}",
    "chart.empty": "Aún no hay decisiones en este rango.",

    "verdict.allow": "Permitido",
    "verdict.ask": "Te preguntó",
    "verdict.deny": "Denegado",
    "verdict.contain": "Aislado",
    "verdict.containFailed": "No se pudo aislar",

    "host.contained": "Aislado",
    "host.pending": "Por aprobar",
    "host.connected": "Conectado",
    "host.offline": "Sin conexión",
    "host.conflictRekey": "{a} dice ser la máquina de {b}: el mismo equipo con una llave nueva del daemon. Compara el HWID antes de aprobar.",
    "host.conflictCopied": "{a} informa otro HWID distinto del aprobado: su llave pudo copiarse a otra máquina.",

    "sev.low": "Baja",
    "sev.medium": "Media",
    "sev.high": "Alta",
    "sev.critical": "Crítica",

    "rules.title": "Reglas que más saltaron",
    "rules.empty": "Ninguna regla saltó en este rango.",
    "rules.emptySince": "Ninguna regla saltó desde las {time}.",
    "rules.count": "{n} veces",

    "recent.title": "Últimas decisiones",
    "recent.all": "Ver todos",
    "recent.empty": "Aún no hay decisiones en este rango.",

    "asks.title": "Esperan tu respuesta",
    "asks.note": "ZELK espera tu respuesta. Si no contestas en 60 segundos, la acción se niega.",
    "asks.count.one": "1 pendiente",
    "asks.count.other": "{n} pendientes",
    "asks.allow": "Permitir",
    "asks.deny": "Negar",
    "asks.left": "Quedan {s} s",
    "asks.expired": "Venció: se negó",
    "asks.due": "Se acabó el tiempo: el Core la niega en cualquier momento",
    "asks.on": "en {host}",
    "asks.allowed": "Permitiste «{tool}».",
    "asks.denied": "Negaste «{tool}».",

    "hosts.search": "Busca por nombre, IP, MAC, huella o HWID",
    "hosts.searchLabel": "Buscar equipos",
    "hosts.count": "{c} de {n} conectados",
    "hosts.pendingCount.one": "1 por aprobar",
    "hosts.pendingCount.other": "{n} por aprobar",
    "hosts.none": "Ningún equipo se ha conectado todavía a este Core. Instala el daemon en un equipo y aparecerá aquí.",
    "hosts.noMatch": "Ningún equipo coincide con la búsqueda.",
    "hosts.ip": "IP",
    "hosts.mac": "MAC",
    "hosts.hwid": "HWID",
    "hosts.macNone": "no está en esta red local",
    "hosts.macTitle": "El Core la ve en su tabla de vecinos",
    "hosts.hwidNone": "sin id de máquina",
    "hosts.hwidTitle": "Lo reporta el daemon, atado a su llave: {hwid}",
    "hosts.stats": "{os} · {calls} llamadas · {denied} negadas · visto {time}",
    "hosts.identify": "Identificar",
    "hosts.identifyTitle": "Muestra un aviso en la pantalla de este equipo",
    "hosts.identified": "Aviso enviado a {host}. Busca la huella {fp} en su pantalla.",
    "hosts.approve": "Aprobar",
    "hosts.approveTitle": "Deja que este Core decida por este equipo",
    "hosts.release": "Liberar",
    "hosts.releaseTitle": "Levanta el aislamiento de este equipo",
    "hosts.vm": "Adaptadores de hipervisor ({names}): este equipo es una VM o corre VMs. Una VM en puente tiene su propia IP y MAC y no se aísla con este equipo.",

    "approve.title": "¿Aprobar {host}?",
    "approve.text": "Hasta que lo apruebes, el Core niega todas sus acciones. Compara la huella con la que muestra su pantalla (Identificar).",
    "approve.sign": "Se firma con tu llave de dueño: el Core, la identidad del equipo, su HWID y la hora.",
    "approve.confirm": "Aprobar equipo",
    "approve.cancel": "Cancelar",
    "approve.done": "{host} aprobado.",

    "release.title": "¿Liberar {host}?",
    "release.text": "Volverá a la red. Se firma con tu llave de dueño y el Core lo anota en el registro.",
    "release.confirm": "Liberar equipo",
    "release.done": "{host} liberado.",

    "events.outcome": "Resultado",
    "events.all": "Todos",
    "events.alerts": "Alertas",
    "events.severity": "Severidad",
    "events.any": "Cualquiera",
    "events.search": "Busca por equipo, sesión, herramienta o regla",
    "events.searchLabel": "Buscar eventos",
    "events.count": "{n} eventos en este rango",
    "events.countSince": "{n} eventos desde las {time}",
    "events.countCapped": "Mostrando los últimos {n} de {total}",
    "events.countCappedSince": "Mostrando los últimos {n} de {total} desde las {time}",
    "events.more": "Ver {n} más",
    "events.empty": "Ningún evento coincide con los filtros.",

    "ev.title": "Evento #{seq}",
    "ev.time": "Hora",
    "ev.kind": "Tipo",
    "ev.result": "Resultado",
    "ev.host": "Equipo",
    "ev.session": "Sesión",
    "ev.tool": "Herramienta",
    "ev.rule": "Regla",
    "ev.sev": "Severidad",
    "ev.reason": "Motivo",
    "ev.seal": "El contenido completo está en el registro sellado (sección Registro).",

    "kind.decision": "Decisión",
    "kind.alert": "Alerta",
    "kind.containment": "Aislamiento",
    "kind.release": "Liberación",
    "kind.proxy": "Proxy",
    "kind.paired": "Emparejado",
    "kind.configured": "Configuración",
    "kind.enrolled": "Equipo aprobado",
    "kind.log_opened": "Registro abierto",
    "kind.answer": "Respuesta del dueño",

    "integrity.title": "Integridad",
    "integrity.matches": "La identidad coincide con la fijada",
    "integrity.differs": "La identidad no coincide con la fijada",
    "integrity.notPaired": "Sin emparejar con esta app",
    "integrity.sum.one": "1 cabecera firmada · firmada #{seq}",
    "integrity.sum.other": "{n} cabeceras firmadas · última firmada #{seq}",
    "integrity.sumNone": "Aún no hay cabeceras firmadas.",
    "integrity.how": "Cada cabecera lleva dos firmas, Ed25519 y ML-\u2060DSA-\u206065, y se verifica contra la identidad fijada al emparejar, nunca contra lo que el Core diga ahora.",
    "integrity.more": "Ver las {n} cabeceras",
    "integrity.less": "Ver menos",
    "integrity.sumLast": "Verificadas las últimas {n} cabeceras firmadas · última firmada #{seq}",
    "unread.events": "los eventos",
    "unread.hosts": "los equipos",
    "unread.asks": "las preguntas pendientes",
    "unread.heads": "las cabeceras firmadas",
    "unread.stale": "No se pudieron leer {what}: {error}. Se muestra lo leído a las {time}.",
    "unread.none": "No se pudieron leer {what}: {error}.",

    "head.verified": "Verificada",
    "head.invalid": "No verifica",

    "record.title": "Registro sellado",
    "record.note": "El Core lo escribe pero no lo puede leer: cada evento va sellado con la llave de esta app. Al abrirlo, la app verifica la cadena contra la última cabecera firmada y descifra los eventos.",
    "record.open": "Abrir registro",
    "record.opening": "Abriendo…",
    "record.reopen": "Abrir de nuevo",
    "record.verified": "Cadena verificada",
    "record.failed": "La cadena no verifica",
    "record.headInvalid": "La última cabecera firmada no verifica con las claves fijadas",
    "record.later.one": "1 evento posterior, no cubierto por una cabecera firmada",
    "record.later.other": "{n} eventos posteriores, no cubiertos por una cabecera firmada",
    "record.covered": "Cubiertos por la cabecera firmada #{seq}",
    "record.empty": "El registro está vacío.",
    "record.kind": "Tipo",
    "record.allKinds": "Todos",
    "record.count": "{n} de {total} eventos",
    "record.noContent": "Sin contenido legible con la llave de esta app.",
    "record.raw": "Ver JSON",
    "record.failedOpen": "No se pudo abrir",

    "rk.ProxyRequest": "Petición del proxy",
    "rk.ProxyResponse": "Respuesta del proxy",
    "rk.HookRequest": "Petición del hook",
    "rk.Decision": "Decisión",
    "rk.Alert": "Alerta",
    "rk.LogOpened": "Registro abierto",
    "rk.Paired": "Emparejado",
    "rk.Contained": "Aislamiento",
    "rk.Released": "Liberación",
    "rk.Configured": "Configuración",

    "rec.call": "Llamada",
    "rec.tool": "Herramienta",
    "rec.cwd": "Carpeta",
    "rec.session": "Sesión",
    "rec.host": "Equipo",
    "rec.callId": "Id de llamada",
    "rec.args": "Argumentos",
    "rec.decision": "Decisión",
    "rec.findings": "Hallazgos",
    "rec.noFindings": "Sin hallazgos: nada que objetar.",
    "rec.contain": "Aislamiento",
    "rec.containYes": "El equipo quedó aislado",
    "rec.containNo": "Sin aislar",
    "rec.fields": "Contenido",

    "settings.core": "Tu Core",
    "settings.firewall": "Firewall",
    "settings.events": "Eventos registrados",
    "settings.reconfigure": "Cambiar nombre, firewall o umbrales",
    "settings.device": "Este dispositivo",
    "settings.deviceFp": "Huella del dispositivo",
    "settings.keys": "Llaves",
    "settings.keysValue": "Guardadas en este dispositivo, nunca en la pantalla",
    "settings.deviceNote": "Identifica a esta app ante el Core. Las llaves no salen de este dispositivo.",
    "settings.look": "Apariencia",
    "settings.theme": "Tema",
    "settings.themeAuto": "Automático",
    "settings.themeLight": "Claro",
    "settings.themeDark": "Oscuro",
    "settings.language": "Idioma",
    "settings.network": "Red y enlace",
    "settings.factQuic": "Todo viaja por QUIC con TLS 1.3 mutuo. No hay HTTP entre tus equipos.",
    "settings.factPin": "La app fija la identidad del Core al emparejar y no se fía de direcciones.",
    "settings.factChain": "El registro es una cadena de hashes con cabeceras firmadas. No hay blockchain.",
    "settings.factOffline": "Funciona sin internet y sin nube.",
    "settings.change": "Cambiar de Core",
    "settings.changeNote": "Olvida este Core en este dispositivo y vuelve a la activación. El Core conserva su emparejamiento hasta que lo reinicies.",
    "settings.changeBtn": "Olvidar este Core",
    "settings.changeTitle": "¿Olvidar este Core?",
    "settings.changeText": "Las llaves de esta app se quedan. El Core sigue emparejado con ella hasta que lo reinicies.",
    "settings.changeConfirm": "Olvidar",
    "settings.reconfTitle": "Configuración del Core",
    "settings.reconfNote": "El Core dice qué firewall usa y la dirección del router, nunca el usuario ni la contraseña, y esta app no los guarda: para seguir con MikroTik u OpenWrt, escríbelos otra vez (y el certificado y la lista si los usas).",
    "settings.saved": "Configuración guardada: {name}.",
    "settings.fwNone": "sin datos",
    "settings.thresholds": "Umbrales",
    "settings.thresholdsValue": "Te pregunta desde {ask} · niega desde {deny}",

    "scope.title": "Qué hace ZELK y qué no",
    "scope.does": "Hace",
    "scope.doesHook": "Revisa cada herramienta de OpenCode antes de que se ejecute.",
    "scope.doesRules": "Decide con un catálogo de reglas: borrar historial o registros, leer o enviar secretos, apagar el monitor, shells inversas, ofuscación, force push, borrados recursivos y escrituras fuera del proyecto.",
    "scope.doesContain": "Ante una acción crítica, aísla el equipo en tu router OpenWrt o MikroTik.",
    "scope.doesRecord": "Guarda cada decisión en un registro encadenado y firmado que solo esta app puede abrir.",
    "scope.doesFailClosed": "Niega si algo falla: un error, un tiempo agotado o un Core sin emparejar.",
    "scope.doesNot": "No hace (todavía)",
    "scope.notUnknown": "No detiene lo que ninguna regla reconoce: lo permite y lo registra.",
    "scope.notModel": "No usa un modelo de IA para decidir. El clasificador está en desarrollo.",
    "scope.notAgents": "No revisa otros agentes además de OpenCode.",
    "scope.notOutside": "No ve lo que ocurre fuera de las herramientas del agente, como programas que lances tú.",

    "cfg.name": "Nombre del Core",
    "cfg.namePh": "Por ejemplo, Core de casa",
    "cfg.firewall": "Firewall",
    "cfg.fwDry": "Prueba (no toca ningún router)",
    "cfg.fwDryNote": "En modo prueba ZELK decide y registra, pero no corta nada en tu red.",
    "cfg.fwMikrotikNote": "ZELK le pide a RouterOS que saque al equipo de la red.",
    "cfg.fwOpenwrtNote": "ZELK le pide a OpenWrt que saque al equipo de la red.",
    "cfg.fwOffNote": "En modo prueba los equipos ya no se aislarán: ZELK decide y registra, pero no corta nada en tu red.",
    "cfg.fwUnknown": "Desconocido: elige uno",
    "cfg.fwUnknownNote": "Esta app no sabe qué firewall usa ahora el Core: elige el que debe usar.",
    "cfg.url": "Dirección del router",
    "cfg.user": "Usuario",
    "cfg.password": "Contraseña",
    "cfg.cert": "Huella SHA-256 del certificado",
    "cfg.certPh": "opcional",
    "cfg.list": "Lista de direcciones",
    "cfg.listPh": "opcional",
    "cfg.secretNote": "La contraseña viaja cifrada hasta el Core. Esta app no la guarda.",
    "cfg.save": "Guardar y empezar",
    "cfg.saveSettings": "Guardar",
    "cfg.later": "Configurar después",
    "cfg.saving": "Guardando…",
    "cfg.needName": "Ponle un nombre al Core.",
    "cfg.needRouter": "Escribe la dirección y el usuario del router.",
    "cfg.needPassword": "Escribe la contraseña del router: el Core la necesita para seguir aislando equipos.",
    "cfg.needFirewall": "Elige el firewall.",
    "cfg.attention": "Cuándo te pregunta",
    "cfg.askFrom": "Preguntar desde",
    "cfg.denyFrom": "Negar desde",
    "cfg.denyCriticalOnly": "Solo crítica",
    "cfg.attentionNote": "Una acción crítica siempre se niega y aísla el equipo. Una alta, como mínimo, te pregunta. Si no respondes en 60 segundos, se niega.",
    "cfg.badThresholds": "Preguntar tiene que empezar en una severidad igual o menor que negar.",

    "wiz.stepFind": "Buscar",
    "wiz.stepVerify": "Verificar",
    "wiz.stepPair": "Emparejar",
    "wiz.stepConfigure": "Configurar",
    "wiz.findTitle": "Busca tu ZELK",
    "wiz.findText": "Enciende la placa y conéctala a tu red. Aparece aquí sola.",
    "wiz.scanning": "Buscando en la red…",
    "wiz.scanFound.one": "1 Core encontrado",
    "wiz.scanFound.other": "{n} Cores encontrados",
    "wiz.scanNone": "No encontré ningún Core. Revisa que la placa esté encendida y en esta red.",
    "wiz.scanFail": "No se pudo buscar en la red.",
    "wiz.scanAgain": "Buscar de nuevo",
    "wiz.ready": "Lista para activar",
    "wiz.active": "Ya activada",
    "wiz.activeTitle": "Ya está activada. Si la activó este dispositivo, escribe su dirección abajo",
    "wiz.pickTitle": "Activar este Core",
    "wiz.manual": "¿No aparece? Escribe su dirección",
    "wiz.manualNote": "Algunas redes no dejan pasar el multicast (otra VLAN, un emulador). La huella y el código de seis dígitos siguen decidiendo.",
    "wiz.manualLabel": "Dirección del Core",
    "wiz.manualGo": "Buscar",
    "wiz.manualFail": "Nadie respondió en {addr}: {err}",
    "wiz.manualActive": "{name} ({fp}) ya la activó otro dispositivo.",
    "wiz.verifyTitle": "¿Es esta tu placa?",
    "wiz.verifyText": "Compara esta huella con la línea core identity fingerprint= del registro de la placa. Tienen que ser idénticas.",
    "wiz.verifyHint": "Si no coincide, no sigas: puede ser otro dispositivo en tu red.",
    "wiz.verifyOk": "Coincide",
    "wiz.verifyNo": "No coincide",
    "wiz.pairTitle": "Emparejar",
    "wiz.pairWorking": "Creando las llaves de esta app y firmando el emparejamiento para este Core y este dispositivo…",
    "wiz.pairDone": "Emparejado. Las dos pantallas tienen que mostrar el mismo código:",
    "wiz.pairHint": "El Core lo imprime en su registro. Si es distinto, alguien puede estar en medio: no sigas.",
    "wiz.pairOk": "Es el mismo",
    "wiz.pairNo": "No es el mismo",
    "wiz.pairFail": "El emparejamiento falló.",
    "wiz.pairBack": "Volver",
    "wiz.pairDiscarded": "Descarté el emparejamiento en esta app. Si el Core ya quedó emparejado, reinícialo antes de intentarlo otra vez.",
    "wiz.configTitle": "Ponle nombre y firewall",
    "wiz.configText": "Lo firmas con tu llave de dueño y el Core lo aplica al instante.",

    "ago.now": "ahora",
    "ago.s": "hace {n} s",
    "ago.m": "hace {n} min",
    "ago.h": "hace {n} h",

    "common.none": "–",
    "common.sent": "Enviado",

    "err.notPaired": "Esta app no está emparejada con un Core.",
    "err.notOnNetwork": "El Core emparejado no está en esta red.",
    "err.alreadyPaired": "Esta app ya está emparejada con un Core.",
    "err.codes": "Los códigos de confirmación no coinciden: alguien puede estar en medio.",
    "err.noName": "Ponle un nombre al Core.",
    "err.noHeads": "El Core todavía no tiene cabeceras firmadas.",
    "err.address": "Escribe una dirección como 192.168.88.20 o 192.168.88.20:7443.",
    "err.onlyOstrel": "Solo la app emparejada puede leer este Core.",
    "err.malformedKeys": "El Core ofreció llaves de cabecera mal formadas.",
    "err.anotherIdentity": "El dispositivo que responde por el Core emparejado presenta otra identidad.",
    "err.recordTooLarge": "El registro es más grande de lo que se puede leer de una vez.",
    "err.unreachable": "No se pudo hablar con el Core.",  };

  var en = {
    "a11y.skip": "Skip to content",
    "a11y.close": "Close",

    "nav.label": "Sections",
    "nav.overview": "Overview",
    "nav.hosts": "Machines",
    "nav.events": "Events",
    "nav.record": "Record",
    "nav.settings": "Settings",

    "live.on": "Live",
    "live.off": "Offline",
    "live.stale": "Data from {time}",

    "state.connecting": "Connecting",
    "state.good.title": "ZELK is active",
    "state.good.sub": "It reviews every action of your agents before it runs.",
    "state.dormant.title": "Not paired yet",
    "state.dormant.sub": "Until it is paired, the Core denies every action.",
    "state.identity.title": "The Core's identity changed",
    "state.identity.sub": "It is not the one you pinned when pairing. Do not trust its record.",
    "state.integrity.title": "Record integrity failed",
    "state.integrity.sub": "Some signatures do not match the pinned identity.",
    "state.offline.title": "No connection to the Core",
    "state.offline.sub": "Check that the board is on and on this network.",
    "state.elsewhere.title": "Paired with another device",
    "state.elsewhere.sub": "The Core answers, but its signatures cannot be verified from here.",
    "state.short.good": "Active",
    "state.short.dormant": "Not paired",
    "state.short.identity": "Identity differs",
    "state.short.integrity": "Integrity",
    "state.short.offline": "Offline",
    "state.short.elsewhere": "Other device",
    "state.short.connecting": "Connecting",

    "banner.retry": "Retry",
    "banner.stale": "Offline since {time}. Showing the last data.",
    "banner.identity": "The Core's identity is not the one pinned at pairing. Do not trust its record.",
    "banner.heads.one": "One signed head does not verify against the pinned identity.",
    "banner.heads.other": "{n} signed heads do not verify against the pinned identity.",
    "banner.elsewhere": "This Core is paired with another device, so its signatures cannot be verified here.",
    "banner.alert": "Alert: {reason}",
    "banner.alertFallback": "critical finding",
    "banner.unread": "Could not read from the Core: {lists}. Showing what was read last.",

    "core.name": "Name",
    "core.default": "ZELK Core",
    "core.fingerprint": "Fingerprint",
    "core.link": "Link",
    "core.linkValue": "QUIC · mutual TLS 1.3",
    "core.updated": "Updated",

    "kpi.label": "Key figures",
    "kpi.blocked": "Blocked",
    "kpi.blockedSub": "in {range}",
    "kpi.total": "Decisions",
    "kpi.rate": "{n} per minute",
    "kpi.asked": "Asked",
    "kpi.askedSub": "pending or answered",
    "kpi.contained": "Contained",
    "kpi.containedSub.one": "machine off the network",
    "kpi.containedSub.other": "machines off the network",
    "kpi.integrity": "Integrity",
    "kpi.verified": "Verified",
    "kpi.failed": "Failed",
    "kpi.integrityHeads.one": "1 signed head",
    "kpi.integrityHeads.other": "{n} signed heads",
    "kpi.integrityBad": "{bad} of {n} do not verify",
    "kpi.integrityNone": "not paired with this app",
    "kpi.integrityNoHeads": "no heads yet",
    "kpi.integrityLast": "the last {n} signed heads",
    "kpi.integrityBadLast": "{bad} of the last {n} do not verify",
    "kpi.integrityUnread": "could not be read",
    "kpi.since": "since {time}",
    "kpi.counted": "The figures, the chart and the top rules count only the newest {n} of the Core's {total} events, back to {time}.",

    "range.label": "Range",
    "range.15": "the last 15 minutes",
    "range.60": "the last hour",
    "range.360": "the last 6 hours",
    "range.1440": "the last 24 hours",

    "chart.title": "Decisions over time",
    "chart.asTable": "Show table",
    "chart.asChart": "Show chart",
    "chart.legend": "Legend",
    "chart.from": "From",
    "chart.desc": "Decisions per interval. In total: {allow} allowed, {ask} asked, {deny} denied.",
    "chart.tipFrom": "From {time}",
    "chart.empty": "No decisions in this range yet.",

    "verdict.allow": "Allowed",
    "verdict.ask": "Asked you",
    "verdict.deny": "Denied",
    "verdict.contain": "Contained",
    "verdict.containFailed": "Containment failed",

    "host.contained": "Contained",
    "host.pending": "Awaiting approval",
    "host.connected": "Connected",
    "host.offline": "Offline",
    "host.conflictRekey": "{a} reports the machine of {b}: the same computer with a new daemon key. Compare the HWID before approving.",
    "host.conflictCopied": "{a} reports a different HWID than the approved one: its key may have been copied to another machine.",

    "sev.low": "Low",
    "sev.medium": "Medium",
    "sev.high": "High",
    "sev.critical": "Critical",

    "rules.title": "Top rules",
    "rules.empty": "No rule fired in this range.",
    "rules.emptySince": "No rule fired since {time}.",
    "rules.count": "{n} times",

    "recent.title": "Recent decisions",
    "recent.all": "See all",
    "recent.empty": "No decisions in this range yet.",

    "asks.title": "Waiting for you",
    "asks.note": "ZELK is waiting for your answer. If you do not answer within 60 seconds, the action is denied.",
    "asks.count.one": "1 pending",
    "asks.count.other": "{n} pending",
    "asks.allow": "Allow",
    "asks.deny": "Deny",
    "asks.left": "{s} s left",
    "asks.expired": "Expired: denied",
    "asks.due": "Time is up: the Core denies it at any moment",
    "asks.on": "on {host}",
    "asks.allowed": "You allowed “{tool}”.",
    "asks.denied": "You denied “{tool}”.",

    "hosts.search": "Search by name, IP, MAC, fingerprint or HWID",
    "hosts.searchLabel": "Search machines",
    "hosts.count": "{c} of {n} connected",
    "hosts.pendingCount.one": "1 awaiting approval",
    "hosts.pendingCount.other": "{n} awaiting approval",
    "hosts.none": "No machine has connected to this Core yet. Install the daemon on a machine and it shows up here.",
    "hosts.noMatch": "No machine matches this search.",
    "hosts.ip": "IP",
    "hosts.mac": "MAC",
    "hosts.hwid": "HWID",
    "hosts.macNone": "not on this local network",
    "hosts.macTitle": "Observed by the Core in its neighbour table",
    "hosts.hwidNone": "no machine id",
    "hosts.hwidTitle": "Reported by the daemon, bound to its key: {hwid}",
    "hosts.stats": "{os} · {calls} calls · {denied} denied · seen {time}",
    "hosts.identify": "Identify",
    "hosts.identifyTitle": "Show a notice on this machine's screen",
    "hosts.identified": "Notice sent to {host}. Look for fingerprint {fp} on its screen.",
    "hosts.approve": "Approve",
    "hosts.approveTitle": "Let this Core decide for this machine",
    "hosts.release": "Release",
    "hosts.releaseTitle": "Lift this machine's quarantine",
    "hosts.vm": "Hypervisor adapters ({names}): this machine is a VM or runs VMs. A bridged VM has its own IP and MAC and is not contained with this machine.",

    "approve.title": "Approve {host}?",
    "approve.text": "Until you approve it, the Core denies all of its actions. Compare the fingerprint with the one on its screen (Identify).",
    "approve.sign": "Signed with your owner key: the Core, the machine's identity, its HWID and the time.",
    "approve.confirm": "Approve machine",
    "approve.cancel": "Cancel",
    "approve.done": "{host} approved.",

    "release.title": "Release {host}?",
    "release.text": "It will be back on the network. Signed with your owner key, and the Core writes it to the record.",
    "release.confirm": "Release machine",
    "release.done": "{host} released.",

    "events.outcome": "Outcome",
    "events.all": "All",
    "events.alerts": "Alerts",
    "events.severity": "Severity",
    "events.any": "Any",
    "events.search": "Search by machine, session, tool or rule",
    "events.searchLabel": "Search events",
    "events.count": "{n} events in this range",
    "events.countSince": "{n} events since {time}",
    "events.countCapped": "Showing the latest {n} of {total}",
    "events.countCappedSince": "Showing the latest {n} of {total} since {time}",
    "events.more": "Show {n} more",
    "events.empty": "No event matches the filters.",

    "ev.title": "Event #{seq}",
    "ev.time": "Time",
    "ev.kind": "Type",
    "ev.result": "Outcome",
    "ev.host": "Machine",
    "ev.session": "Session",
    "ev.tool": "Tool",
    "ev.rule": "Rule",
    "ev.sev": "Severity",
    "ev.reason": "Reason",
    "ev.seal": "The full content is in the sealed record (Record section).",

    "kind.decision": "Decision",
    "kind.alert": "Alert",
    "kind.containment": "Containment",
    "kind.release": "Release",
    "kind.proxy": "Proxy",
    "kind.paired": "Paired",
    "kind.configured": "Configuration",
    "kind.enrolled": "Machine approved",
    "kind.log_opened": "Record opened",
    "kind.answer": "Owner's answer",

    "integrity.title": "Integrity",
    "integrity.matches": "Identity matches the pinned one",
    "integrity.differs": "Identity differs from the pinned one",
    "integrity.notPaired": "Not paired with this app",
    "integrity.sum.one": "1 signed head · signed #{seq}",
    "integrity.sum.other": "{n} signed heads · last signed #{seq}",
    "integrity.sumNone": "No signed heads yet.",
    "integrity.how": "Every head carries two signatures, Ed25519 and ML-\u2060DSA-\u206065, checked against the identity pinned at pairing, never against what the Core says now.",
    "integrity.more": "Show all {n} heads",
    "integrity.less": "Show fewer",
    "integrity.sumLast": "Checked the last {n} signed heads · last signed #{seq}",
    "unread.events": "the events",
    "unread.hosts": "the machines",
    "unread.asks": "the pending asks",
    "unread.heads": "the signed heads",
    "unread.stale": "Could not read {what}: {error}. Showing what was read at {time}.",
    "unread.none": "Could not read {what}: {error}.",

    "head.verified": "Verified",
    "head.invalid": "Does not verify",

    "record.title": "Sealed record",
    "record.note": "The Core writes it but cannot read it: every event is sealed to this app's key. When you open it, the app checks the chain against the last signed head and decrypts the events.",
    "record.open": "Open record",
    "record.opening": "Opening…",
    "record.reopen": "Open again",
    "record.verified": "Chain verified",
    "record.failed": "The chain does not verify",
    "record.headInvalid": "The last signed head does not verify against the pinned keys",
    "record.later.one": "1 later event, not covered by a signed head",
    "record.later.other": "{n} later events, not covered by a signed head",
    "record.covered": "Covered by signed head #{seq}",
    "record.empty": "The record is empty.",
    "record.kind": "Type",
    "record.allKinds": "All",
    "record.count": "{n} of {total} events",
    "record.noContent": "No content readable with this app's key.",
    "record.raw": "Show JSON",
    "record.failedOpen": "Could not open it",

    "rk.ProxyRequest": "Proxy request",
    "rk.ProxyResponse": "Proxy response",
    "rk.HookRequest": "Hook request",
    "rk.Decision": "Decision",
    "rk.Alert": "Alert",
    "rk.LogOpened": "Record opened",
    "rk.Paired": "Paired",
    "rk.Contained": "Containment",
    "rk.Released": "Release",
    "rk.Configured": "Configuration",

    "rec.call": "Call",
    "rec.tool": "Tool",
    "rec.cwd": "Folder",
    "rec.session": "Session",
    "rec.host": "Machine",
    "rec.callId": "Call id",
    "rec.args": "Arguments",
    "rec.decision": "Decision",
    "rec.findings": "Findings",
    "rec.noFindings": "No findings: nothing to object to.",
    "rec.contain": "Containment",
    "rec.containYes": "The machine was contained",
    "rec.containNo": "Not contained",
    "rec.fields": "Content",

    "settings.core": "Your Core",
    "settings.firewall": "Firewall",
    "settings.events": "Recorded events",
    "settings.reconfigure": "Change name, firewall or thresholds",
    "settings.device": "This device",
    "settings.deviceFp": "Device fingerprint",
    "settings.keys": "Keys",
    "settings.keysValue": "Stored on this device, never on screen",
    "settings.deviceNote": "It identifies this app to the Core. The keys never leave this device.",
    "settings.look": "Appearance",
    "settings.theme": "Theme",
    "settings.themeAuto": "Automatic",
    "settings.themeLight": "Light",
    "settings.themeDark": "Dark",
    "settings.language": "Language",
    "settings.network": "Network and link",
    "settings.factQuic": "Everything travels over QUIC with mutual TLS 1.3. No HTTP between your machines.",
    "settings.factPin": "The app pins the Core's identity when pairing and never trusts addresses.",
    "settings.factChain": "The record is a hash chain with signed heads. No blockchain.",
    "settings.factOffline": "It works without internet and without a cloud.",
    "settings.change": "Change Core",
    "settings.changeNote": "Forgets this Core on this device and goes back to the activation. The Core keeps its pairing until you reset it.",
    "settings.changeBtn": "Forget this Core",
    "settings.changeTitle": "Forget this Core?",
    "settings.changeText": "This app's keys stay. The Core remains paired with it until you reset it.",
    "settings.changeConfirm": "Forget",
    "settings.reconfTitle": "Core configuration",
    "settings.reconfNote": "The Core tells its firewall and the router's address, never the user or password, and this app does not keep them: to keep MikroTik or OpenWrt, type them again (and the certificate and list if you use them).",
    "settings.saved": "Configuration saved: {name}.",
    "settings.fwNone": "no data",
    "settings.thresholds": "Thresholds",
    "settings.thresholdsValue": "Asks from {ask} · denies from {deny}",

    "scope.title": "What ZELK does and does not do",
    "scope.does": "Does",
    "scope.doesHook": "Checks every OpenCode tool before it runs.",
    "scope.doesRules": "Decides with a catalogue of rules: deleting history or logs, reading or sending secrets, stopping the monitor, reverse shells, obfuscation, force pushes, recursive deletes and writes outside the project.",
    "scope.doesContain": "On a critical action, isolates the machine on your OpenWrt or MikroTik router.",
    "scope.doesRecord": "Keeps every decision in a chained, signed record that only this app can open.",
    "scope.doesFailClosed": "Denies when something fails: an error, a timeout or an unpaired Core.",
    "scope.doesNot": "Does not (yet)",
    "scope.notUnknown": "Stop what no rule recognises: it allows and records it.",
    "scope.notModel": "Use an AI model to decide. The classifier is in development.",
    "scope.notAgents": "Check agents other than OpenCode.",
    "scope.notOutside": "See what happens outside the agent's tools, such as programs you start yourself.",

    "cfg.name": "Core name",
    "cfg.namePh": "For example, Home Core",
    "cfg.firewall": "Firewall",
    "cfg.fwDry": "Test (touches no router)",
    "cfg.fwDryNote": "In test mode ZELK decides and records, but cuts nothing on your network.",
    "cfg.fwMikrotikNote": "ZELK asks RouterOS to take the machine off the network.",
    "cfg.fwOpenwrtNote": "ZELK asks OpenWrt to take the machine off the network.",
    "cfg.fwOffNote": "In test mode machines will no longer be contained: ZELK decides and records, but cuts nothing on your network.",
    "cfg.fwUnknown": "Not known: choose one",
    "cfg.fwUnknownNote": "This app does not know which firewall the Core uses now: choose the one it should use.",
    "cfg.url": "Router address",
    "cfg.user": "User",
    "cfg.password": "Password",
    "cfg.cert": "Certificate SHA-256 fingerprint",
    "cfg.certPh": "optional",
    "cfg.list": "Address list",
    "cfg.listPh": "optional",
    "cfg.secretNote": "The password travels encrypted to the Core. This app does not keep it.",
    "cfg.save": "Save and start",
    "cfg.saveSettings": "Save",
    "cfg.later": "Configure later",
    "cfg.saving": "Saving…",
    "cfg.needName": "Give the Core a name.",
    "cfg.needRouter": "Type the router's address and user.",
    "cfg.needPassword": "Type the router's password: the Core needs it to go on containing machines.",
    "cfg.needFirewall": "Choose the firewall.",
    "cfg.attention": "When it asks you",
    "cfg.askFrom": "Ask from",
    "cfg.denyFrom": "Deny from",
    "cfg.denyCriticalOnly": "Critical only",
    "cfg.attentionNote": "A critical action is always denied and the machine isolated. A high one at least asks you. If you do not answer within 60 seconds, it is denied.",
    "cfg.badThresholds": "Asking must start at a severity equal to or below denying.",

    "wiz.stepFind": "Find",
    "wiz.stepVerify": "Verify",
    "wiz.stepPair": "Pair",
    "wiz.stepConfigure": "Configure",
    "wiz.findTitle": "Find your ZELK",
    "wiz.findText": "Power the board and plug it into your network. It shows up here by itself.",
    "wiz.scanning": "Searching the network…",
    "wiz.scanFound.one": "1 Core found",
    "wiz.scanFound.other": "{n} Cores found",
    "wiz.scanNone": "No Core found. Check that the board is on and on this network.",
    "wiz.scanFail": "The network search failed.",
    "wiz.scanAgain": "Search again",
    "wiz.ready": "Ready to activate",
    "wiz.active": "Already active",
    "wiz.activeTitle": "Already activated. If this device activated it, type its address below",
    "wiz.pickTitle": "Activate this Core",
    "wiz.manual": "Not showing up? Type its address",
    "wiz.manualNote": "Some networks do not pass multicast (another VLAN, an emulator). The fingerprint and the six-digit code still decide.",
    "wiz.manualLabel": "Core address",
    "wiz.manualGo": "Search",
    "wiz.manualFail": "Nothing answered at {addr}: {err}",
    "wiz.manualActive": "{name} ({fp}) is already activated by another device.",
    "wiz.verifyTitle": "Is this your board?",
    "wiz.verifyText": "Compare this fingerprint with the core identity fingerprint= line in the board's log. They must be identical.",
    "wiz.verifyHint": "If it does not match, stop: it may be another device on your network.",
    "wiz.verifyOk": "It matches",
    "wiz.verifyNo": "It does not match",
    "wiz.pairTitle": "Pair",
    "wiz.pairWorking": "Creating this app's keys and signing the pairing for this Core and this device…",
    "wiz.pairDone": "Paired. Both screens must show the same code:",
    "wiz.pairHint": "The Core prints it in its log. If it is different, someone may be in the middle: stop.",
    "wiz.pairOk": "It is the same",
    "wiz.pairNo": "It is not the same",
    "wiz.pairFail": "Pairing failed.",
    "wiz.pairBack": "Back",
    "wiz.pairDiscarded": "I dropped the pairing on this app. If the Core already paired, reset it before trying again.",
    "wiz.configTitle": "Name it and set its firewall",
    "wiz.configText": "You sign it with your owner key and the Core applies it at once.",

    "ago.now": "now",
    "ago.s": "{n} s ago",
    "ago.m": "{n} min ago",
    "ago.h": "{n} h ago",

    "common.none": "–",
    "common.sent": "Sent",

    "err.notPaired": "This app is not paired with a Core.",
    "err.notOnNetwork": "The paired Core is not on this network.",
    "err.alreadyPaired": "This app is already paired with a Core.",
    "err.codes": "The confirmation codes differ: someone may be in the middle.",
    "err.noName": "Give the Core a name.",
    "err.noHeads": "The Core has no signed heads yet.",
    "err.address": "Type an address like 192.168.88.20 or 192.168.88.20:7443.",
    "err.onlyOstrel": "Only the paired app may read this Core.",
    "err.malformedKeys": "The Core offered malformed head keys.",
    "err.anotherIdentity": "The device answering for the paired Core presents another identity.",
    "err.recordTooLarge": "The record is larger than one opening may read.",
    "err.unreachable": "Could not talk to the Core.",  };

  var dicts = Object.freeze({ es: Object.freeze(es), en: Object.freeze(en) });

  var STORE = "zelk.lang";

  // First needle found (case-insensitively) anywhere in a failure text decides.
  var KNOWN_ERRORS = [
    ["this app is not paired with a Core", "err.notPaired"],
    ["the paired Core is not on this network", "err.notOnNetwork"],
    ["this app is already paired with a Core", "err.alreadyPaired"],
    ["confirmation codes differ", "err.codes"],
    ["give the Core a name", "err.noName"],
    ["the Core has no signed heads yet", "err.noHeads"],
    ["type an address like", "err.address"],
    ["only the paired ostrel may read this Core", "err.onlyOstrel"],
    ["the Core offered malformed head keys", "err.malformedKeys"],
    ["the device answering for the paired Core presents another identity", "err.anotherIdentity"],
    ["the record is larger than one opening may read", "err.recordTooLarge"]
  ];

  var hasOwn = Object.prototype.hasOwnProperty;

  function asText(value) {
    try {
      return String(value);
    } catch (e) {
      return Object.prototype.toString.call(value);
    }
  }

  // ---- Language choice ----

  function readStored() {
    try {
      return window.localStorage.getItem(STORE);
    } catch (e) {
      return null;
    }
  }

  function initialLang() {
    var stored = readStored();
    if (stored === "es" || stored === "en") return stored;
    var tag = "";
    try {
      tag = navigator.language ? String(navigator.language) : "";
    } catch (e) {
      tag = "";
    }
    return tag.toLowerCase().indexOf("en") === 0 ? "en" : "es";
  }

  var current = initialLang();

  function lang() {
    return current;
  }

  function locale() {
    return current === "en" ? "en-US" : "es";
  }

  // ---- Lookup ----

  function has(key) {
    return hasOwn.call(dicts[current], key);
  }

  // One left-to-right pass; inserted values are never scanned again.
  function fill(text, vars) {
    if (vars === undefined || vars === null) return text;
    return text.replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
      if (!hasOwn.call(vars, name)) return whole;
      var value = vars[name];
      if (value === undefined || value === null) return whole;
      return asText(value);
    });
  }

  function t(key, vars) {
    var text;
    if (hasOwn.call(dicts[current], key)) text = dicts[current][key];
    else if (hasOwn.call(es, key)) text = es[key];
    else return asText(key);
    return fill(text, vars);
  }

  function tn(key, n, vars) {
    var all = { n: n };
    if (vars) {
      Object.keys(vars).forEach(function (name) {
        all[name] = vars[name];
      });
    }
    return t(key + (n === 1 ? ".one" : ".other"), all);
  }

  function friendlyError(error) {
    var raw = error;
    if (error !== null && typeof error === "object" && error.message) raw = error.message;
    raw = asText(raw);
    var lower = raw.toLowerCase();
    for (var i = 0; i < KNOWN_ERRORS.length; i++) {
      if (lower.indexOf(KNOWN_ERRORS[i][0].toLowerCase()) !== -1) return t(KNOWN_ERRORS[i][1]);
    }
    return raw;
  }

  // ---- Declared texts of the document ----

  function eachUnder(scope, attr, write) {
    var nodes = scope.querySelectorAll("[" + attr + "]");
    for (var i = 0; i < nodes.length; i++) write(nodes[i], t(nodes[i].getAttribute(attr)));
  }

  function apply(root) {
    var scope = root || document;
    eachUnder(scope, "data-i18n", function (node, text) {
      node.textContent = text;
    });
    eachUnder(scope, "data-i18n-ph", function (node, text) {
      node.setAttribute("placeholder", text);
    });
    eachUnder(scope, "data-i18n-label", function (node, text) {
      node.setAttribute("aria-label", text);
    });
    if (!root) document.documentElement.setAttribute("lang", current);
  }

  function setLang(next) {
    if (next !== "es" && next !== "en") return;
    current = next;
    try {
      window.localStorage.setItem(STORE, next);
    } catch (e) {
      // The choice then holds until the page is closed.
    }
    apply();
    document.dispatchEvent(new CustomEvent("zelk:lang"));
  }

  ZELK.i18n = {
    t: t,
    tn: tn,
    has: has,
    apply: apply,
    setLang: setLang,
    friendlyError: friendlyError,
    lang: lang,
    locale: locale,
    dicts: dicts
  };
})();
