// The pages' labels, one table per language. Croatian is the default; the
// choice is kept in the page's local storage. The labels are written with
// their diacritics; the texts that the program itself produces (errors,
// evidence lines, event messages) are fixed without them, are stored and
// compared as they are, and arrive ready.
//
// Static elements name their label with data-i18n (text), data-i18n-placeholder
// and data-i18n-aria; everything built by script asks I18N.t. A change of
// language fires the document event 'corvana:lang'.
'use strict';

const I18N = (() => {
  const LABELS = {
    hr: {
      'wt.title': 'Praćenje i upozorenja', 'wt.every': 'Svakih', 'wt.start': 'Prati ovu mrežu',
      'wt.stop': 'Zaustavi praćenje', 'wt.first': 'Prvo skeniranje je u tijeku.',
      'wt.next': 'Sljedeće skeniranje: {at} (svakih {every})', 'wt.other': 'Prati se mreža {net}.',
      'wt.rules': 'Upozorenja', 'wt.rule.new_device': 'Novi uređaj', 'wt.rule.gone': 'Uređaj nestao',
      'wt.rule.back': 'Uređaj se vratio', 'wt.rule.conflict': 'Druga MAC adresa na IP adresi',
      'wt.rule.new_port': 'Novi otvoreni port', 'wt.rule.type_change': 'Promjena tipa',
      'wt.rule.desktop': 'Obavijest na radnoj površini', 'wt.hooks': 'Webhookovi', 'wt.url': 'Adresa webhooka',
      'wt.secret': 'Tajna (vidi se samo sada)', 'wt.add': 'Dodaj webhook', 'wt.remove': 'Ukloni',
      'wt.added': 'Webhook je dodan. Tajna se više ne prikazuje.', 'wt.no_hooks': 'Nema webhookova.',
      'wt.outbox': 'Na čekanju: {n} · odbačeno: {dropped}',
      'evtype.ALERT_NEW_DEVICE': 'Upozorenje: novi uređaj', 'evtype.ALERT_GONE': 'Upozorenje: uređaj nestao',
      'evtype.ALERT_BACK': 'Upozorenje: uređaj se vratio', 'evtype.ALERT_CONFLICT': 'Upozorenje: druga MAC adresa na IP adresi',
      'evtype.ALERT_NEW_PORT': 'Upozorenje: novi otvoreni port', 'evtype.ALERT_TYPE_CHANGE': 'Upozorenje: promjena tipa',
      'dev.presence': 'Prisutnost po skeniranjima', 'presence.seen': 'viđen', 'presence.missed': 'propušten',
      'presence.gone': 'nestao',
      'nav.sites': 'Lokacije', 'sites.intro': 'Sve lokacije središnje baze, samo za čitanje.',
      'sites.search': 'Traži', 'sites.search_ph': 'MAC, IP, naziv ili proizvođač', 'sites.count': 'Lokacija: {n}',
      'sites.found': 'Pronađeno uređaja: {n}', 'sites.found_more': 'Pronađeno uređaja: {n} (ima ih još, suzite pretragu)',
      'sites.found_title': 'Pronađeni uređaji', 'sites.shared': 'Uređaji na više lokacija', 'sites.events': 'Događaji i upozorenja svih lokacija',
      'sites.inventory_of': 'Inventar lokacije {site}', 'sites.empty': 'Nema podataka.',
      'sites.col.site': 'Lokacija', 'sites.col.networks': 'Mreže', 'sites.col.devices': 'Uređaja',
      'sites.col.last_push': 'Zadnje slanje', 'sites.col.offset': 'Vremenska zona', 'sites.col.last_seen': 'Zadnje viđen',
      'sites.col.sites_with_mac': 'Lokacija s ovom MAC', 'sites.col.asset': 'Imovina', 'sites.col.source': 'Vrsta',
      'sites.col.state': 'Stanje', 'sites.online': 'na mreži', 'sites.offline': 'izvan mreže', 'sites.alert': 'upozorenje',
      'sites.event': 'događaj',
      'nav.changes': 'Promjene', 'chg.run_a': 'Od skeniranja', 'chg.run_b': 'do skeniranja', 'chg.compare': 'Usporedi',
      'chg.chart': 'Uređaji po skeniranju', 'chg.empty': 'Nema promjena između ova dva skeniranja.',
      'chg.too_few': 'Za usporedbu trebaju barem dva spremljena skeniranja ove mreže.',
      'chg.run_found': '{n} uređaja', 'chg.run_stopped': 'zaustavljeno',
      'chg.summary': '{n} promjena (skeniranje #{a} \u2192 #{b})',
      'chg.col.kind': 'Promjena', 'chg.col.before': 'Prije', 'chg.col.after': 'Poslije',
      'chg.kind.new': 'Novi uređaj', 'chg.kind.gone': 'Nestao', 'chg.kind.ip_changed': 'Promjena IP adrese',
      'chg.kind.mac_at_ip': 'Druga MAC adresa na IP adresi', 'chg.kind.ports_opened': 'Otvoreni portovi',
      'chg.kind.ports_closed': 'Zatvoreni portovi', 'chg.kind.name_changed': 'Promjena imena',
      'chg.kind.type_changed': 'Promjena tipa',
      'nav.scan': 'Skeniranje', 'nav.inventory': 'Inventar', 'nav.device': 'Uređaj', 'nav.events': 'Događaji',
      'nav.tools': 'Alati', 'nav.about': 'O programu', 'lang.label': 'Jezik',
      'common.error': 'Greška: {msg}', 'common.loading': 'Učitavanje...', 'common.yes': 'da', 'common.no': 'ne',

      'scan.range': 'Raspon adresa', 'scan.range_hint': 'npr. 192.168.1.0/24', 'scan.options': 'Opcije',
      'scan.opt.ports': 'Portovi', 'scan.opt.cameras': 'Kamere', 'scan.opt.mikrotik': 'MikroTik',
      'scan.opt.snmp': 'SNMP', 'scan.community': 'SNMP zajednica', 'scan.start': 'Pokreni skeniranje',
      'scan.stop': 'Zaustavi', 'scan.progress': 'Napredak skeniranja',
      'scan.checked': 'Provjereno {scanned} od {total} adresa', 'scan.found': 'Pronađeno uređaja: {found}',
      'scan.state.idle': 'Spremno za skeniranje', 'scan.state.running': 'Skeniranje traje...',
      'scan.state.stopping': 'Zaustavljanje...', 'scan.state.done': 'Skeniranje završeno',
      'scan.state.stopped': 'Skeniranje zaustavljeno: provjereno {scanned} od {total} adresa',
      'scan.state.discovery': 'Čekanje odgovora otkrivanja...', 'scan.state.merge': 'Spajanje rezultata...',
      'scan.state.save': 'Spremanje inventara...',
      'scan.network_form': 'Skenira se mreža {net} (upisano: {typed}).',
      'scan.range_part': 'Ovo nije raspon: {part} (npr. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)',
      'scan.range_order': 'Kraj raspona je prije početka: {part}',
      'scan.range_empty': 'Prazan dio popisa raspona (dijelove odvaja zarez)',
      'scan.into_network': 'Spremljeno u inventar mreže {net}, kojoj raspon pripada.',
      'list.not_rechecked': 'nije ponovno provjereno',
      'list.not_rechecked_hint': 'Skeniranje je zaustavljeno prije kraja provjere: tip, pouzdanost i detalji su spremljeni od prije.',

      'map.title': 'Karta adresa', 'map.unchecked': 'neprovjereno', 'map.checked': 'provjereno',
      'map.live': 'aktivno', 'map.discovery': 'samo otkrivanje', 'map.block': '{first} - {last}',

      'list.title': 'Uređaji', 'list.filter': 'Filtar', 'list.filter_ph': 'IP, MAC, ime, proizvođač...',
      'list.type_all': 'Svi', 'list.empty': 'Još nema uređaja.', 'list.shown': 'Prikazano {shown} od {total}',
      'list.sort': 'Poredaj po: {col}', 'list.this_computer': 'ovo računalo', 'mac.private': 'privatna', 'list.no_match': 'Nijedan uređaj ne odgovara filtru.',

      'col.ip': 'IP', 'col.mac': 'MAC', 'col.vendor': 'Proizvođač', 'col.hostname': 'Ime hosta', 'col.type': 'Tip',
      'col.confidence': 'Pouzdanost', 'col.rtt': 'Odziv (ms)', 'col.ports': 'Portovi', 'col.sources': 'Izvori', 'col.online': 'Stanje',
      'col.name': 'Naziv', 'col.owner': 'Vlasnik', 'col.location': 'Lokacija', 'col.status': 'Status',
      'col.warranty': 'Garancija', 'col.first_seen': 'Prvi put', 'col.last_seen': 'Zadnji put',
      'col.seen': 'Zadnji / prvi put',
      'col.severity': 'Važnost', 'col.time': 'Vrijeme', 'col.event': 'Događaj', 'col.message': 'Poruka',
      'col.net': 'Mreža',

      'inv.network': 'Mreža', 'inv.load': 'Prikaži', 'inv.search': 'Traži', 'inv.status_all': 'Svi',
      'inv.state_all': 'Svi', 'inv.online': 'Na mreži', 'inv.offline': 'Izvan mreže',
      'inv.count.total': 'Ukupno', 'inv.count.assets': 'S imovinom', 'inv.chart': 'Tipovi uređaja',
      'inv.export_csv': 'Izvoz CSV', 'inv.export_json': 'Izvoz JSON', 'inv.exported': 'Spremljeno: {path}',
      'inv.downloaded': 'Preuzimanje pokrenuto; spremljeno i u: {path}',
      'inv.export_kind': 'Sadržaj', 'inv.kind_inventory': 'Uređaji', 'inv.kind_assets': 'Uređaji s imovinom',
      'inv.copy': 'Kopiraj popis', 'inv.only_shown': 'Samo što popis prikazuje', 'inv.copied': 'Kopirano redaka: {n}',
      'inv.copy_failed': 'Kopiranje nije uspjelo.',
      'inv.export_cancelled': 'Izvoz otkazan.', 'inv.empty': 'Za ovu mrežu nema spremljenih uređaja.',
      'inv.no_status': '(bez statusa)', 'inv.other': 'Ostalo',

      'dev.none': 'Odaberite uređaj u inventaru ili na popisu skeniranja.',
      'dev.not_found': 'Uređaj {key} nije u spremljenom inventaru mreže {net}.',
      'dev.facts': 'Podaci', 'dev.evidence': 'Zašto ovaj tip', 'dev.evidence_none': 'Nema dokaza.',
      'dev.back': '← Natrag na popis', 'dev.details': 'Detalji', 'dev.sources': 'Izvori', 'dev.sources_unknown': 'nije poznato (nije u zadnjem skeniranju)',
      'dev.network': 'Mreža', 'dev.key': 'Ključ', 'dev.open_http': 'Otvori web (http)',
      'dev.open_https': 'Otvori web (https)', 'dev.open_rtsp': 'Video (rtsp)', 'dev.open_ssh': 'Konzola (ssh)', 'dev.copy_ip': 'Kopiraj IP adresu', 'dev.copy_mac': 'Kopiraj MAC adresu', 'dev.copied': 'Kopirano: {text}', 'dev.copy_failed': 'Kopiranje nije uspjelo: {text}', 'dev.wol': 'Probudi (Wake-on-LAN)', 'dev.wol_sent': 'Paket za buđenje poslan.',
      'dev.tool': 'Pokreni {name}', 'dev.tool_started': 'Pokrenuto: {path}', 'dev.opened': 'Otvoreno: {url}',

      'asset.title': 'Imovina', 'asset.f.name': 'Naziv', 'asset.f.owner': 'Vlasnik', 'asset.f.department': 'Odjel',
      'asset.f.site': 'Objekt', 'asset.f.room': 'Prostorija', 'asset.f.rack': 'Ormar', 'asset.f.serial': 'Serijski broj',
      'asset.f.model': 'Model', 'asset.f.warranty_until': 'Garancija do', 'asset.f.purchase_date': 'Datum kupnje',
      'asset.f.cost': 'Cijena', 'asset.f.status': 'Status', 'asset.f.type_override': 'Tip (ručno)',
      'asset.f.notes': 'Bilješke', 'asset.auto': '(automatski)', 'asset.custom': 'Dodatna polja',
      'asset.custom_name': 'Naziv polja', 'asset.custom_value': 'Vrijednost', 'asset.add': 'Dodaj polje',
      'asset.remove': 'Ukloni', 'asset.save': 'Spremi imovinu', 'asset.saved': 'Spremljeno ({time}).',
      'asset.no_mac': 'Uređaj nema MAC adresu: imovina se veže uz MAC adresu, pa se ne može spremiti.',
      'asset.not_saved': 'Nije spremljeno.', 'asset.bad_date': 'Nije spremljeno: {field} nije datum: {value} (npr. 2027-12-31)', 'asset.bad_cost': 'Nije spremljeno: cijena nije broj: {value} (npr. 1250,00)', 'asset.currency': 'Valuta', 'asset.status.active': 'u upotrebi', 'asset.status.spare': 'rezerva', 'asset.status.repair': 'na popravku', 'asset.status.retired': 'otpisano', 'asset.updated': 'Zadnja izmjena: {time}',

      'ev.all': 'Sve mreže', 'ev.empty': 'Nema događaja.', 'ev.count': '{n} događaja (najnovijih do 200)',
      'cm.mark.subnet': 'druga mreža', 'cm.mark.outside': 'izvan raspona', 'cm.mark.conflict': 'IP konflikt',
      'cm.mark.shared': 'ista MAC',
      'cm.ws.other_network': 'Uređaj {address} je u drugoj mreži ({network}).',
      'cm.ws.mask': 'Maska uređaja {mask} ne obuhvaća ovo računalo.',
      'cm.ws.gateway': 'Gateway {gateway} nije u mreži uređaja ({network}).',
      'cm.ws.outside_range': 'Uređaj {address} je izvan skeniranog raspona.',
      'cm.ws.assumed': 'Maska nije javljena: uzeta je 255.255.255.0.',
      'cm.ws.factory': 'Tvornička adresa ({factory}).',
      'cm.ws.set': 'Za pristup dodajte ovom računalu adresu {set_ip} maska {set_mask}.',
      'cm.ws.tool': 'Adresu uređaja mijenja {tool}.',
      'cm.conflict': 'IP konflikt: adresu {ip} koriste {macs}.',
      'cm.shared': 'Ista MAC adresa i na: {addresses} (provjerite: kopirana MAC adresa ili proxy ARP).',
      'cm.shared.expected': 'Ista MAC adresa i na: {addresses} (očekivano za usmjerivač, NAS ili pristupnu točku).',
      'cm.shared.more': 'Ista MAC adresa i na: {addresses} i još {more} adresa (provjerite: kopirana MAC adresa ili proxy ARP).',
      'cm.shared.expected.more': 'Ista MAC adresa i na: {addresses} i još {more} adresa (očekivano za usmjerivač, NAS ili pristupnu točku).',
      'cm.none.no_route': 'Ništa nije pronađeno: raspon {range} nije ni na jednom sučelju ovog računala i nema rute do njega.',
      'cm.none.interface_down': 'Ništa nije pronađeno: sučelje {interface} na mreži raspona {range} je isključeno.',
      'cm.none.heard_outside': 'Ništa nije pronađeno u rasponu {range}, ali otkrivanje je čulo uređaje izvan njega: {heard}.',
      'cm.none.network': 'mreža {network}',
      'cm.none.all_refused': 'Ništa nije pronađeno: sve adrese raspona {range} ({checked}) odbijene su na isti način: {how}.',
      'cm.none.some_refused': 'Ništa nije pronađeno: {refused} od {checked} adresa raspona {range} odbijeno je na isti način ({how}), ostale nisu odgovorile.',
      'cm.refusal.icmp': '{from} javlja: {what} (ICMP {code})', 'cm.refusal.several': 'više adresa',
      'cm.refusal.send': 'ovo računalo ne šalje: {what} ({code})',
      'cm.icmp.3/0': 'mreža nedostupna', 'cm.icmp.3/1': 'uređaj nedostupan', 'cm.icmp.3/9': 'mreža administrativno zabranjena',
      'cm.icmp.3/10': 'uređaj administrativno zabranjen', 'cm.icmp.3/13': 'promet administrativno zabranjen',
      'cm.icmp.3': 'odredište nedostupno', 'cm.icmp.other': 'ICMP greška',
      'cm.send.EPERM': 'vatrozid ovog računala odbija slanje', 'cm.send.EACCES': 'ruta zabranjuje promet',
      'cm.send.ENETUNREACH': 'nema rute do mreže', 'cm.send.EHOSTUNREACH': 'adresa nedostupna', 'cm.send.other': 'greška slanja',
      'evtype.IP_CONFLICT': 'IP konflikt',
      'evtype.DEVICE_NEW': 'Novi uređaj', 'evtype.IP_CHANGED': 'Promjena IP adrese', 'evtype.DEVICE_OFFLINE': 'Nestao', 'evtype.SCAN_STOPPED': 'Skeniranje zaustavljeno',

      'tools.title': 'Alati proizvođača kamera', 'tools.refresh': 'Ponovno potraži',
      'tools.intro': 'Corvana traži alate u programskim mapama; ako ih ne nađe, pri pokretanju pita gdje se nalaze.',
      'tools.found': 'Pronađen: {path}', 'tools.missing': 'Nije pronađen na ovom računalu.', 'tools.start': 'Pokreni',
      'tools.started': 'Pokrenuto: {path}', 'tools.searching': 'Tražim alate...',

      'about.text': 'Skener mreže i inventar uređaja za lokalne IPv4 mreže.', 'about.email': 'E-mail',
      'about.website': 'Web stranica',
    },
    en: {
      'wt.title': 'Watching and alerts', 'wt.every': 'Every', 'wt.start': 'Watch this network',
      'wt.stop': 'Stop watching', 'wt.first': 'The first scan is under way.',
      'wt.next': 'Next scan: {at} (every {every})', 'wt.other': 'Watching the network {net}.',
      'wt.rules': 'Alerts', 'wt.rule.new_device': 'New device', 'wt.rule.gone': 'Device gone',
      'wt.rule.back': 'Device back', 'wt.rule.conflict': 'Another MAC at the IP address',
      'wt.rule.new_port': 'New open port', 'wt.rule.type_change': 'Type changed',
      'wt.rule.desktop': 'Desktop notification', 'wt.hooks': 'Webhooks', 'wt.url': 'Webhook address',
      'wt.secret': 'Secret (shown only now)', 'wt.add': 'Add webhook', 'wt.remove': 'Remove',
      'wt.added': 'The webhook was added. Its secret is not shown again.', 'wt.no_hooks': 'No webhooks.',
      'wt.outbox': 'Waiting: {n} · dropped: {dropped}',
      'evtype.ALERT_NEW_DEVICE': 'Alert: new device', 'evtype.ALERT_GONE': 'Alert: device gone',
      'evtype.ALERT_BACK': 'Alert: device back', 'evtype.ALERT_CONFLICT': 'Alert: another MAC at the IP address',
      'evtype.ALERT_NEW_PORT': 'Alert: new open port', 'evtype.ALERT_TYPE_CHANGE': 'Alert: type changed',
      'dev.presence': 'Presence over the scans', 'presence.seen': 'seen', 'presence.missed': 'missed',
      'presence.gone': 'gone',
      'nav.sites': 'Sites', 'sites.intro': 'Every site of the central database, read only.',
      'sites.search': 'Search', 'sites.search_ph': 'MAC, IP, name or vendor', 'sites.count': 'Sites: {n}',
      'sites.found': 'Devices found: {n}', 'sites.found_more': 'Devices found: {n} (there are more: narrow the search)',
      'sites.found_title': 'Devices found', 'sites.shared': 'Devices at more than one site', 'sites.events': 'Events and alerts of all sites',
      'sites.inventory_of': 'Inventory of the site {site}', 'sites.empty': 'Nothing here.',
      'sites.col.site': 'Site', 'sites.col.networks': 'Networks', 'sites.col.devices': 'Devices',
      'sites.col.last_push': 'Last push', 'sites.col.offset': 'Time zone', 'sites.col.last_seen': 'Last seen',
      'sites.col.sites_with_mac': 'Sites with this MAC', 'sites.col.asset': 'Asset', 'sites.col.source': 'Kind',
      'sites.col.state': 'State', 'sites.online': 'online', 'sites.offline': 'offline', 'sites.alert': 'alert',
      'sites.event': 'event',
      'nav.changes': 'Changes', 'chg.run_a': 'From scan', 'chg.run_b': 'to scan', 'chg.compare': 'Compare',
      'chg.chart': 'Devices per scan', 'chg.empty': 'No changes between these two scans.',
      'chg.too_few': 'A comparison needs at least two stored scans of this network.',
      'chg.run_found': '{n} devices', 'chg.run_stopped': 'stopped',
      'chg.summary': '{n} changes (scan #{a} \u2192 #{b})',
      'chg.col.kind': 'Change', 'chg.col.before': 'Before', 'chg.col.after': 'After',
      'chg.kind.new': 'New device', 'chg.kind.gone': 'Gone', 'chg.kind.ip_changed': 'IP address changed',
      'chg.kind.mac_at_ip': 'Another MAC at the IP address', 'chg.kind.ports_opened': 'Ports opened',
      'chg.kind.ports_closed': 'Ports closed', 'chg.kind.name_changed': 'Name changed',
      'chg.kind.type_changed': 'Type changed',
      'nav.scan': 'Scan', 'nav.inventory': 'Inventory', 'nav.device': 'Device', 'nav.events': 'Events',
      'nav.tools': 'Tools', 'nav.about': 'About', 'lang.label': 'Language',
      'common.error': 'Error: {msg}', 'common.loading': 'Loading...', 'common.yes': 'yes', 'common.no': 'no',

      'scan.range': 'Address range', 'scan.range_hint': 'e.g. 192.168.1.0/24', 'scan.options': 'Options',
      'scan.opt.ports': 'Ports', 'scan.opt.cameras': 'Cameras', 'scan.opt.mikrotik': 'MikroTik',
      'scan.opt.snmp': 'SNMP', 'scan.community': 'SNMP community', 'scan.start': 'Start scan',
      'scan.stop': 'Stop', 'scan.progress': 'Scan progress',
      'scan.checked': 'Checked {scanned} of {total} addresses', 'scan.found': 'Devices found: {found}',
      'scan.state.idle': 'Ready to scan', 'scan.state.running': 'Scanning...',
      'scan.state.stopping': 'Stopping...', 'scan.state.done': 'Scan finished',
      'scan.state.stopped': 'Scan stopped: {scanned} of {total} addresses checked',
      'scan.state.discovery': 'Listening for discovery answers...', 'scan.state.merge': 'Merging the results...',
      'scan.state.save': 'Saving the inventory...',
      'scan.network_form': 'Scanning the network {net} (typed: {typed}).',
      'scan.range_part': 'This is no range: {part} (e.g. 192.168.1.0/24, 192.168.1.1-50, 10.0.0.1-10.0.0.9)',
      'scan.range_order': 'The range ends before it starts: {part}',
      'scan.range_empty': 'An empty part in the list of ranges (a comma separates the parts)',
      'scan.into_network': 'Stored in the inventory of the network {net}, which the range belongs to.',
      'list.not_rechecked': 'not re-checked',
      'list.not_rechecked_hint': 'The scan was stopped before this check ended: type, confidence and details are the stored ones.',

      'map.title': 'Address map', 'map.unchecked': 'not checked', 'map.checked': 'checked',
      'map.live': 'live', 'map.discovery': 'discovery only', 'map.block': '{first} - {last}',

      'list.title': 'Devices', 'list.filter': 'Filter', 'list.filter_ph': 'IP, MAC, name, vendor...',
      'list.type_all': 'All', 'list.empty': 'No devices yet.', 'list.shown': 'Showing {shown} of {total}',
      'list.sort': 'Sort by: {col}', 'list.this_computer': 'this computer', 'mac.private': 'private', 'list.no_match': 'Nothing matches the filter.',

      'col.ip': 'IP', 'col.mac': 'MAC', 'col.vendor': 'Vendor', 'col.hostname': 'Host name', 'col.type': 'Type',
      'col.confidence': 'Confidence', 'col.rtt': 'Ping (ms)', 'col.ports': 'Ports', 'col.sources': 'Sources', 'col.online': 'State',
      'col.name': 'Name', 'col.owner': 'Owner', 'col.location': 'Location', 'col.status': 'Status',
      'col.warranty': 'Warranty', 'col.first_seen': 'First seen', 'col.last_seen': 'Last seen',
      'col.seen': 'Last / first seen',
      'col.severity': 'Severity', 'col.time': 'Time', 'col.event': 'Event', 'col.message': 'Message',
      'col.net': 'Network',

      'inv.network': 'Network', 'inv.load': 'Show', 'inv.search': 'Search', 'inv.status_all': 'All',
      'inv.state_all': 'All', 'inv.online': 'Online', 'inv.offline': 'Offline',
      'inv.count.total': 'Total', 'inv.count.assets': 'With asset', 'inv.chart': 'Device types',
      'inv.export_csv': 'Export CSV', 'inv.export_json': 'Export JSON', 'inv.exported': 'Saved: {path}',
      'inv.downloaded': 'Download started; also kept in: {path}',
      'inv.export_kind': 'Content', 'inv.kind_inventory': 'Devices', 'inv.kind_assets': 'Devices with assets',
      'inv.copy': 'Copy the list', 'inv.only_shown': 'Only what the list shows', 'inv.copied': 'Rows copied: {n}',
      'inv.copy_failed': 'Could not copy.',
      'inv.export_cancelled': 'Export cancelled.', 'inv.empty': 'No stored devices for this network.',
      'inv.no_status': '(no status)', 'inv.other': 'Other',

      'dev.none': 'Choose a device in the inventory or in the scan list.',
      'dev.not_found': 'Device {key} is not in the stored inventory of network {net}.',
      'dev.facts': 'Facts', 'dev.evidence': 'Why this type', 'dev.evidence_none': 'No evidence.',
      'dev.back': '← Back to the list', 'dev.details': 'Details', 'dev.sources': 'Sources', 'dev.sources_unknown': 'unknown (not in the last scan)',
      'dev.network': 'Network', 'dev.key': 'Key', 'dev.open_http': 'Open web page (http)',
      'dev.open_https': 'Open web page (https)', 'dev.open_rtsp': 'Video (rtsp)', 'dev.open_ssh': 'Console (ssh)', 'dev.copy_ip': 'Copy the IP address', 'dev.copy_mac': 'Copy the MAC address', 'dev.copied': 'Copied: {text}', 'dev.copy_failed': 'Could not copy: {text}', 'dev.wol': 'Wake (Wake-on-LAN)', 'dev.wol_sent': 'Wake-up packet sent.',
      'dev.tool': 'Start {name}', 'dev.tool_started': 'Started: {path}', 'dev.opened': 'Opened: {url}',

      'asset.title': 'Asset', 'asset.f.name': 'Name', 'asset.f.owner': 'Owner', 'asset.f.department': 'Department',
      'asset.f.site': 'Site', 'asset.f.room': 'Room', 'asset.f.rack': 'Rack', 'asset.f.serial': 'Serial number',
      'asset.f.model': 'Model', 'asset.f.warranty_until': 'Warranty until', 'asset.f.purchase_date': 'Purchase date',
      'asset.f.cost': 'Cost', 'asset.f.status': 'Status', 'asset.f.type_override': 'Type override',
      'asset.f.notes': 'Notes', 'asset.auto': '(automatic)', 'asset.custom': 'Extra fields',
      'asset.custom_name': 'Field name', 'asset.custom_value': 'Value', 'asset.add': 'Add field',
      'asset.remove': 'Remove', 'asset.save': 'Save asset', 'asset.saved': 'Saved ({time}).',
      'asset.no_mac': 'The device has no MAC address: assets belong to MAC addresses, so none can be saved.',
      'asset.not_saved': 'Not saved.', 'asset.bad_date': 'Not saved: {field} is no date: {value} (e.g. 2027-12-31)', 'asset.bad_cost': 'Not saved: the cost is no number: {value} (e.g. 1250.00)', 'asset.currency': 'Currency', 'asset.status.active': 'in use', 'asset.status.spare': 'spare', 'asset.status.repair': 'in repair', 'asset.status.retired': 'retired', 'asset.updated': 'Last change: {time}',

      'ev.all': 'All networks', 'ev.empty': 'No events.', 'ev.count': '{n} events (the newest, up to 200)',
      'cm.mark.subnet': 'other network', 'cm.mark.outside': 'outside the range', 'cm.mark.conflict': 'IP conflict',
      'cm.mark.shared': 'same MAC',
      'cm.ws.other_network': 'The device {address} is on another network ({network}).',
      'cm.ws.mask': 'The device\'s mask {mask} leaves this computer out.',
      'cm.ws.gateway': 'The gateway {gateway} is not on the device\'s network ({network}).',
      'cm.ws.outside_range': 'The device {address} is outside the scanned range.',
      'cm.ws.assumed': 'No mask was given: 255.255.255.0 is assumed.',
      'cm.ws.factory': 'Factory address ({factory}).',
      'cm.ws.set': 'To reach it, add the address {set_ip} mask {set_mask} to this computer.',
      'cm.ws.tool': 'The device\'s address is changed with {tool}.',
      'cm.conflict': 'IP conflict: the address {ip} is used by {macs}.',
      'cm.shared': 'The same MAC also at: {addresses} (check: a copied MAC address or proxy ARP).',
      'cm.shared.expected': 'The same MAC also at: {addresses} (expected of a router, NAS or access point).',
      'cm.shared.more': 'The same MAC also at: {addresses} and {more} more addresses (check: a copied MAC address or proxy ARP).',
      'cm.shared.expected.more': 'The same MAC also at: {addresses} and {more} more addresses (expected of a router, NAS or access point).',
      'cm.none.no_route': 'Nothing found: the range {range} is on no interface of this computer and no route leads to it.',
      'cm.none.interface_down': 'Nothing found: the interface {interface} on the range\'s network is down.',
      'cm.none.heard_outside': 'Nothing found in the range {range}, but discovery heard devices outside it: {heard}.',
      'cm.none.network': 'network {network}',
      'cm.none.all_refused': 'Nothing found: every address of the range {range} ({checked}) was refused the same way: {how}.',
      'cm.none.some_refused': 'Nothing found: {refused} of {checked} addresses of the range {range} were refused the same way ({how}); the others did not answer.',
      'cm.refusal.icmp': '{from} reports: {what} (ICMP {code})', 'cm.refusal.several': 'several addresses',
      'cm.refusal.send': 'this computer does not send: {what} ({code})',
      'cm.icmp.3/0': 'network unreachable', 'cm.icmp.3/1': 'host unreachable', 'cm.icmp.3/9': 'network administratively prohibited',
      'cm.icmp.3/10': 'host administratively prohibited', 'cm.icmp.3/13': 'communication administratively prohibited',
      'cm.icmp.3': 'destination unreachable', 'cm.icmp.other': 'ICMP error',
      'cm.send.EPERM': 'this computer\'s firewall refuses to send', 'cm.send.EACCES': 'a route prohibits the traffic',
      'cm.send.ENETUNREACH': 'no route to the network', 'cm.send.EHOSTUNREACH': 'address unreachable', 'cm.send.other': 'send error',
      'evtype.IP_CONFLICT': 'IP conflict',
      'evtype.DEVICE_NEW': 'New device', 'evtype.IP_CHANGED': 'IP address changed', 'evtype.DEVICE_OFFLINE': 'Gone', 'evtype.SCAN_STOPPED': 'Scan stopped',

      'tools.title': 'Camera vendor tools', 'tools.refresh': 'Search again',
      'tools.intro': 'Corvana looks for the tools in the program folders; if it finds none, starting one asks where it is.',
      'tools.found': 'Found: {path}', 'tools.missing': 'Not found on this computer.', 'tools.start': 'Start',
      'tools.started': 'Started: {path}', 'tools.searching': 'Looking for the tools...',

      'about.text': 'Network scanner and device inventory for local IPv4 networks.', 'about.email': 'E-mail',
      'about.website': 'Website',
    },
  };
  const STORE_KEY = 'corvana.lang';

  function stored() {
    try {
      const v = window.localStorage.getItem(STORE_KEY);
      return LABELS[v] ? v : 'hr';
    } catch (e) {
      return 'hr';
    }
  }

  let lang = stored();

  // The label, with {name} replaced by vars.name; an unknown key shows itself.
  // The device types as the pages show them in Croatian; the stored type
  // (the classifier's English name) is the key, and is shown as it is in
  // English and where it is not listed here.
  const TYPES_HR = {
    'Unknown': 'Nepoznato', 'Router': 'Usmjernik', 'Firewall': 'Vatrozid', 'Managed Switch': 'Upravljivi preklopnik',
    'Switch': 'Preklopnik', 'Wi-Fi Access Point': 'Wi-Fi pristupna točka', 'MikroTik / Router': 'MikroTik / usmjernik',
    'IP Camera': 'IP kamera', 'NVR': 'NVR snimač', 'DVR': 'DVR snimač', 'NAS': 'NAS', 'Server': 'Poslužitelj',
    'Windows PC / Server': 'Windows računalo / poslužitelj', 'Linux / Unix': 'Linux / Unix',
    'Domain Controller (AD)': 'Kontroler domene (AD)', 'Printer': 'Pisač', 'VoIP Phone': 'VoIP telefon',
    'Smartphone / Tablet': 'Pametni telefon / tablet', 'IoT Device': 'IoT uređaj', 'Home Assistant': 'Home Assistant',
    'Proxmox Server': 'Proxmox poslužitelj', 'Docker Host': 'Docker poslužitelj', 'UPS': 'UPS (besprekidno napajanje)',
    'PLC': 'PLC', 'Smart TV': 'Pametni TV', 'Media Device': 'Medijski uređaj', 'Database (MySQL)': 'Baza podataka (MySQL)',
    'Database (MSSQL)': 'Baza podataka (MSSQL)', 'Database (PostgreSQL)': 'Baza podataka (PostgreSQL)',
  };

  // A stored device type in the page's language.
  function type(stored) {
    const text = String(stored ?? '');
    return lang === 'hr' && Object.prototype.hasOwnProperty.call(TYPES_HR, text) ? TYPES_HR[text] : text;
  }

  function t(key, vars) {
    let text = LABELS[lang][key];
    if (text === undefined) text = LABELS.hr[key];
    if (text === undefined) return key;
    if (vars) text = text.replace(/\{(\w+)\}/g, (m, name) => (name in vars ? String(vars[name]) : m));
    return text;
  }

  function apply(root) {
    const scope = root || document;
    for (const node of scope.querySelectorAll('[data-i18n]')) node.textContent = t(node.dataset.i18n);
    for (const node of scope.querySelectorAll('[data-i18n-placeholder]')) node.placeholder = t(node.dataset.i18nPlaceholder);
    for (const node of scope.querySelectorAll('[data-i18n-aria]')) node.setAttribute('aria-label', t(node.dataset.i18nAria));
    for (const node of scope.querySelectorAll('[data-i18n-title]')) node.title = t(node.dataset.i18nTitle);
    document.documentElement.lang = lang;
  }

  function set(next) {
    if (!LABELS[next] || next === lang) return;
    lang = next;
    try {
      window.localStorage.setItem(STORE_KEY, next);
    } catch (e) { /* the choice then lasts for this page only */ }
    apply();
    document.dispatchEvent(new CustomEvent('corvana:lang'));
  }

  return Object.freeze({t, type, apply, set, get lang() { return lang; }, languages: Object.keys(LABELS), LABELS});
})();
