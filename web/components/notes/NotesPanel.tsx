// The notes side's body: search, the add form, the cards of one notes tab
// with their inline editor, deletion with confirmation and the card menu.

import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createNoteFromText, serializeNote } from '../../model';
import { appStore, fileKey } from '../../store';
import type { Note, PanelTab } from '../../store';
import { ConfirmDelete } from '../frame/ConfirmDelete';
import { escapeCancels, focusAtEnd } from '../frame/editing';
import { Menu, MenuItem } from '../frame/Menu';
import { SvgIcon } from '../frame/SvgIcon';
import { CONTEXT_TAGS, PROJECT_TAGS, TagInput } from '../tags/TagInput';
import { growTextArea, useLongPress } from '../tabs/press';
import { useStore } from '../useStore';
import { useDraggedId } from '../dnd';
import { Windowed } from '../window/Windowed';
import { collectNoteTags, liveNotes, noteFonts, noteMenuEntries, searchNotes, type NoteSearch } from './rules';
import { messages } from '../../store/messages';
import './NotesPanel.css';

interface Draft {
  text: string;
  projects: string[];
  contexts: string[];
}

const emptyDraft = (): Draft => ({ text: '', projects: [], contexts: [] });

interface TagLists {
  projects: string[];
  contexts: string[];
}

const NO_TAGS: TagLists = { projects: [], contexts: [] };

interface MenuState {
  visible: boolean;
  x: number;
  y: number;
  note: Note | null;
}

const closedMenu: MenuState = { visible: false, x: 0, y: 0, note: null };

/** What a card calls back; one stable object per panel. */
interface CardActions {
  toTasks(id: string): void;
  startEdit(note: Note): void;
  requestDelete(id: string): void;
  openMenu(note: Note, x: number, y: number): void;
  holdAllowed(): boolean;
  setEdit(patch: Partial<Draft>): void;
  saveEdit(): void;
  cancelEdit(): void;
  /** Deletes at once, closing the editor when it shows that note. */
  remove(id: string): void;
}

/** The two tag editors and the buttons of the add form and the inline editor. */
function DraftFields(props: {
  draft: Draft;
  tags: TagLists;
  onChange: (patch: Partial<Draft>) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { draft, tags, onChange } = props;
  return (
    <>
      <div class="note-tag-inputs">
        <TagInput
          tags={draft.projects}
          availableTags={tags.projects}
          {...PROJECT_TAGS}
          onTagsChange={(projects) => onChange({ projects })}
        />
        <TagInput
          tags={draft.contexts}
          availableTags={tags.contexts}
          {...CONTEXT_TAGS}
          onTagsChange={(contexts) => onChange({ contexts })}
        />
      </div>
      <div class="note-form-buttons">
        <button type="button" class="btn-save" onClick={props.onSave}>
          {messages.common.save}
        </button>
        <button type="button" class="btn-cancel" onClick={props.onCancel}>
          {messages.common.cancel}
        </button>
      </div>
    </>
  );
}

function NoteBody({ content }: { content: string }) {
  return (
    <div class="note-content">
      {content.split('\n').flatMap((line, i) => [line, <br key={i} />])}
    </div>
  );
}

interface CardProps {
  note: Note;
  tabId: string;
  /** The editor's draft while this card is edited, else null. */
  editor: Draft | null;
  tags: TagLists | null;
  actions: CardActions;
}

const NoteCard = memo(function NoteCard({ note, tabId, editor, tags, actions }: CardProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const press = useLongPress((x, y) => actions.openMenu(note, x, y));
  const editing = editor !== null;
  // The first keys typed after the pencil go into the text.
  useLayoutEffect(() => {
    if (editing) focusAtEnd(area.current);
  }, [editing]);
  useEffect(() => {
    if (!editing) return;
    const frame = requestAnimationFrame(() => growTextArea(area.current));
    return () => cancelAnimationFrame(frame);
  }, [editing]);
  const hasTags = note.projects.length > 0 || note.contexts.length > 0;
  return (
    <div
      class="note-card"
      data-drag-type="note"
      data-drag-panel="notes"
      data-drag-id={note.id}
      data-drag-row={note.id}
      data-drag-tab-id={tabId}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        actions.openMenu(note, e.clientX, e.clientY);
      }}
      onTouchStart={(e) => {
        if (actions.holdAllowed()) press.start(e);
      }}
      onTouchMove={press.cancel}
      onTouchEnd={press.cancel}
    >
      <div class="note-header">
        <span class="note-timestamp">[{note.timestamp}]</span>
        <div class="note-actions">
          <button type="button" class="note-btn" title={messages.notes.toTasks} onClick={() => actions.toTasks(note.id)}>
            <SvgIcon name="arrowRight" size={16} />
          </button>
          <button
            type="button"
            class="note-btn note-btn-edit"
            title={messages.notes.edit}
            onClick={(e) => {
              // The list gives the focus back, after a render, to the element
              // that held it; the pencil lets go of it so that the editor's
              // text, focused as it opens, keeps it.
              e.currentTarget.blur();
              actions.startEdit(note);
              // Already open: the reloaded text takes the focus again.
              focusAtEnd(area.current);
            }}
          >
            <SvgIcon name="pencil" size={15} />
          </button>
          <button
            type="button"
            class="note-btn note-btn-delete"
            title={messages.common.delete}
            onClick={() => actions.requestDelete(note.id)}
          >
            <SvgIcon name="trash" size={15} />
          </button>
        </div>
      </div>
      {editor ? (
        <div
          class="note-editor"
          // Escape is its "Отмена"; the focus goes back to the card's pencil.
          onKeyDown={escapeCancels('.note-card', '.note-btn-edit', actions.cancelEdit)}
        >
          <textarea
            ref={area}
            class="note-edit-textarea"
            value={editor.text}
            onInput={(e) => {
              actions.setEdit({ text: e.currentTarget.value });
              growTextArea(e.currentTarget);
            }}
          />
          <DraftFields
            draft={editor}
            tags={tags ?? { projects: [], contexts: [] }}
            onChange={actions.setEdit}
            onSave={actions.saveEdit}
            onCancel={actions.cancelEdit}
          />
        </div>
      ) : (
        <NoteBody content={note.content} />
      )}
      {!editing && hasTags && (
        <div class="note-tags tags-container">
          {note.projects.map((p) => (
            <span key={'+' + p} class="note-tag tag-chip-project">
              +{p}
            </span>
          ))}
          {note.contexts.map((c) => (
            <span key={'@' + c} class="note-tag tag-chip-context">
              @{c}
            </span>
          ))}
        </div>
      )}
    </div>
  );
});

const noteKey = (n: Note) => n.id;
// A card's height before it is measured: a header and one line of text.
const CARD_ESTIMATE = 72;
// Cards rendered beyond each edge of the view: cards are tall, and every one
// mounted costs the engine a layout, so fewer than a list of one-line rows.
const CARD_OVERSCAN = 3;

interface ListProps {
  visible: Note[];
  tabId: string;
  editId: string | null;
  edit: Draft;
  tags: TagLists;
  actions: CardActions;
  menuId: string | null;
}

/**
 * The cards in view of the list, apart from the panel so that typing in the
 * add form or the search field's own state changes do not visit the cards.
 */
const NoteList = memo(function NoteList({ visible, tabId, editId, edit, tags, actions, menuId }: ListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const dragged = useDraggedId();
  return (
    <div class="notes-list" ref={scrollRef} data-window-scroll>
      {visible.length === 0 && <div class="notes-empty">{messages.notes.empty}</div>}
      {/* Stays mounted while nothing is shown, so the cards' measured heights
          outlive a search without hits. */}
      <Windowed
        items={visible}
        keyOf={noteKey}
        scrollRef={scrollRef}
        estimate={CARD_ESTIMATE}
        overscan={CARD_OVERSCAN}
        pinned={[editId, menuId, dragged]}
        render={(n) => (
          <NoteCard
            key={n.id}
            note={n}
            tabId={tabId}
            editor={editId === n.id ? edit : null}
            tags={editId === n.id ? tags : null}
            actions={actions}
          />
        )}
      />
    </div>
  );
});

export function NotesPanel({ tab }: { tab: PanelTab }) {
  const key = fileKey(tab);
  // The whole map is read, not one list: the tab can change between a store
  // change and the render that shows the new tab.
  const lists = useStore((s) => s.notes);
  const fontSize = useStore((s) => s.settings.fontSize);
  const confirmDelete = useStore((s) => s.settings.confirmDelete);
  const sortMode = useStore((s) => s.sortMode);
  const leftTabs = useStore((s) => s.leftTabs);
  const rightTabs = useStore((s) => s.rightTabs);

  const [search, setSearch] = useState('');
  const [adding, setAdding] = useState(false);
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [editId, setEditId] = useState<string | null>(null);
  const [edit, setEdit] = useState<Draft>(emptyDraft);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState>(closedMenu);
  const addArea = useRef<HTMLTextAreaElement>(null);

  const list = lists[key];
  const live = useMemo(() => liveNotes(list), [list]);
  // The last search is kept: a key typed into the query looks only through
  // the notes it showed.
  const lastSearch = useRef<NoteSearch | null>(null);
  const visible = useMemo(() => {
    lastSearch.current = searchNotes(live, search, lastSearch.current);
    return lastSearch.current.shown;
  }, [live, search]);
  // The tag suggestions, gathered from every list, are wanted only while a
  // form with tag editors is open.
  const editing = adding || editId !== null;
  const tags = useMemo(() => (editing ? collectNoteTags(lists) : NO_TAGS), [lists, editing]);
  const fonts = noteFonts(fontSize);

  // The card actions read the latest values through this ref, so the one
  // actions object stays stable and unchanged cards are not re-rendered.
  const now = useRef({ key, editId, edit, confirmDelete, sortMode });
  now.current = { key, editId, edit, confirmDelete, sortMode };

  const actions = useMemo<CardActions>(() => {
    const closeEditor = () => {
      setEditId(null);
      setEdit(emptyDraft());
    };
    const remove = (id: string) => {
      appStore.deleteNote(now.current.key, id);
      if (now.current.editId === id) closeEditor();
    };
    return {
      toTasks: (id) => void appStore.noteToTask(id),
      startEdit(note) {
        setEditId(note.id);
        setEdit({ text: note.content, projects: [...note.projects], contexts: [...note.contexts] });
      },
      requestDelete(id) {
        if (now.current.confirmDelete !== false) setPendingDelete(id);
        else remove(id);
      },
      openMenu: (note, x, y) => setMenu({ visible: true, x, y, note }),
      holdAllowed: () => !now.current.sortMode,
      setEdit: (patch) => setEdit((d) => ({ ...d, ...patch })),
      saveEdit() {
        const { key: k, editId: id, edit: d } = now.current;
        const text = d.text.trim();
        if (id === null || text === '') return;
        appStore.updateNote(k, id, { content: text, projects: [...d.projects], contexts: [...d.contexts] });
        closeEditor();
      },
      cancelEdit: closeEditor,
      remove,
    };
  }, []);

  // The add form's text takes the focus when the form opens.
  useLayoutEffect(() => {
    if (adding) focusAtEnd(addArea.current);
  }, [adding]);

  const closeAdd = () => {
    setAdding(false);
    setDraft(emptyDraft());
  };

  function handleSaveNewNote() {
    const text = draft.text.trim();
    if (text === '') return;
    console.log('[NotesPanel] handleSaveNewNote called, content:', text);
    const made = createNoteFromText(text);
    const note: Note = { ...made, projects: [...draft.projects], contexts: [...draft.contexts] };
    note.raw = serializeNote(note);
    appStore.addNote(key, note);
    closeAdd();
  }

  const menuNote = menu.note;
  return (
    <div
      class="notes-panel"
      data-drop-panel="notes"
      style={{ '--note-font': fonts.note + 'px', '--note-meta-font': fonts.meta + 'px' }}
    >
      <div class="panel-header">
        <div class="notes-search">
          <SvgIcon name="search" size={14} />
          <input
            type="text"
            class="notes-search-input"
            placeholder={messages.notes.searchPlaceholder}
            value={search}
            onInput={(e) => setSearch(e.currentTarget.value)}
          />
        </div>
        <button
          type="button"
          class="btn-add-note"
          onClick={() => {
            setDraft(emptyDraft());
            setAdding(true);
            // Already open: its text takes the focus again.
            addArea.current?.focus();
          }}
        >
          {messages.notes.add}
        </button>
      </div>

      {adding && (
        <div class="add-form note-add-form">
          <textarea
            ref={addArea}
            class="note-add-textarea"
            rows={1}
            placeholder={messages.notes.textPlaceholder}
            value={draft.text}
            onInput={(e) => {
              setDraft({ ...draft, text: e.currentTarget.value });
              growTextArea(e.currentTarget);
            }}
          />
          <DraftFields
            draft={draft}
            tags={tags}
            onChange={(patch) => setDraft((d) => ({ ...d, ...patch }))}
            onSave={handleSaveNewNote}
            onCancel={closeAdd}
          />
        </div>
      )}

      <NoteList
        visible={visible}
        tabId={tab.id}
        editId={editId}
        edit={edit}
        tags={tags}
        actions={actions}
        menuId={menu.visible ? (menu.note?.id ?? null) : null}
      />

      {pendingDelete !== null && (
        <ConfirmDelete
          overlayClass="note-confirm-overlay"
          text={messages.notes.confirmDelete}
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => {
            const id = pendingDelete;
            setPendingDelete(null);
            actions.remove(id);
          }}
        />
      )}

      {menu.visible && menuNote && (
        <Menu x={menu.x} y={menu.y} class="note-context-menu" anyClickCloses onClose={() => setMenu(closedMenu)}>
          {noteMenuEntries(leftTabs, rightTabs).map((entry, i) => {
            switch (entry.kind) {
              case 'toTasks':
                return (
                  <MenuItem key={i} class="note-menu-item" onSelect={() => void appStore.noteToTask(menuNote.id)}>
                    <SvgIcon name="arrowRight" size={14} />
                    <span>{messages.notes.toActiveTasks}</span>
                  </MenuItem>
                );
              case 'sort':
                return (
                  <MenuItem key={i} class="note-menu-item" onSelect={() => appStore.setSortMode('notes')}>
                    {messages.common.sortMode}
                  </MenuItem>
                );
              case 'separator':
                return <div key={i} class="note-menu-separator" />;
              case 'heading':
                return (
                  <div key={i} class="note-menu-heading">
                    {entry.text}
                  </div>
                );
              case 'noteTab':
                return (
                  <MenuItem key={i} class="note-menu-item" onSelect={() => void appStore.moveNoteToTab(menuNote.id, entry.tabId)}>
                    {entry.label}
                  </MenuItem>
                );
              case 'taskTab':
                return (
                  <MenuItem key={i} class="note-menu-item" onSelect={() => void appStore.noteToTask(menuNote.id, entry.tabId)}>
                    {entry.label}
                  </MenuItem>
                );
            }
          })}
        </Menu>
      )}
    </div>
  );
}
